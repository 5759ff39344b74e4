// pipewire-tone <frequency Hz> [amplitude] [node name]: plays a stereo sine
// into the default sink of the daemon in $XDG_RUNTIME_DIR until it is killed.
// Tests start it as a separate client so that it has a process of its own.
//
// pipewire-tone --beat <beats a minute> [node name]: plays music with a beat
// instead (a kick and a click on each beat over a quieter tone, BeatSignal.h).
//
// pipewire-tone --source <node name> <description> <frequency Hz> [amplitude]:
// is a mono sine source device of that name instead, which capture streams
// link to. It is a follower of the graph's driver and fills whatever buffer
// each cycle hands it, so a cycle without a free buffer (a consumer that fell
// behind on a busy machine) costs that cycle only: the next one delivers again.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <numbers>
#include <optional>

#include "BeatSignal.h"

namespace {

struct Tone {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    double frequency = 440.0;
    double amplitude = 0.5;
    double phase = 0.0;
    int channels = 2;
    std::optional<lumora::testing::BeatSignal> beat;  // music instead of the sine
    std::int64_t played = 0;                          // samples so far, for the beat
};

constexpr int kRate = 48000;

void onProcess(void* data) {
    auto* tone = static_cast<Tone*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(tone->stream);
    if (buffer == nullptr) return;
    spa_buffer* spa = buffer->buffer;
    auto* samples = static_cast<float*>(spa->datas[0].data);
    if (samples == nullptr) {
        pw_stream_queue_buffer(tone->stream, buffer);
        return;
    }
    const int channels = tone->channels;
    const uint32_t stride = sizeof(float) * static_cast<uint32_t>(channels);
    uint32_t frames = spa->datas[0].maxsize / stride;
    if (buffer->requested != 0 && buffer->requested < frames) frames = static_cast<uint32_t>(buffer->requested);
    const double step = 2.0 * std::numbers::pi * tone->frequency / kRate;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto value =
            tone->beat ? tone->beat->at(tone->played++) : static_cast<float>(tone->amplitude * std::sin(tone->phase));
        tone->phase += step;
        if (tone->phase > 2.0 * std::numbers::pi) tone->phase -= 2.0 * std::numbers::pi;
        for (int c = 0; c < channels; ++c) samples[i * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)] = value;
    }
    spa->datas[0].chunk->offset = 0;
    spa->datas[0].chunk->stride = static_cast<int32_t>(stride);
    spa->datas[0].chunk->size = frames * stride;
    pw_stream_queue_buffer(tone->stream, buffer);
}

const pw_stream_events kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = onProcess;
    return events;
}();

Tone* g_tone = nullptr;

void onSignal(int) {
    if (g_tone != nullptr) pw_main_loop_quit(g_tone->loop);
}

}  // namespace

int main(int argc, char** argv) {
    const bool source = argc > 1 && std::strcmp(argv[1], "--source") == 0;
    const bool beat = argc > 1 && std::strcmp(argv[1], "--beat") == 0;
    if (source ? argc < 5 : beat ? argc < 3 : argc < 2) {
        std::fprintf(stderr,
                     "usage: pipewire-tone <frequency> [amplitude] [node name]\n"
                     "       pipewire-tone --beat <beats a minute> [node name]\n"
                     "       pipewire-tone --source <node name> <description> <frequency> [amplitude]\n");
        return 2;
    }
    pw_init(&argc, &argv);
    Tone tone;
    const char* name = "pipewire-tone";
    pw_properties* properties = nullptr;
    if (source) {
        name = argv[2];
        tone.frequency = std::atof(argv[4]);
        if (argc > 5) tone.amplitude = std::atof(argv[5]);
        tone.channels = 1;
        // A device-like node: not linked anywhere by the session manager, but
        // listed as a source that capture streams (and the default) can use.
        properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME,
                                       name, PW_KEY_NODE_DESCRIPTION, argv[3], PW_KEY_NODE_WANT_DRIVER, "true",
                                       nullptr);
    } else if (beat) {
        const double bpm = std::atof(argv[2]);
        if (!(bpm >= 20 && bpm <= 400)) {
            std::fprintf(stderr, "pipewire-tone: beats a minute between 20 and 400\n");
            return 2;
        }
        tone.beat.emplace();
        tone.beat->bpm = bpm;
        tone.beat->rate = kRate;
        if (argc > 3) name = argv[3];
        properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                                       "Music", PW_KEY_NODE_NAME, name, nullptr);
    } else {
        tone.frequency = std::atof(argv[1]);
        if (argc > 2) tone.amplitude = std::atof(argv[2]);
        if (argc > 3) name = argv[3];
        properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                                       "Music", PW_KEY_NODE_NAME, name, nullptr);
    }
    tone.loop = pw_main_loop_new(nullptr);
    g_tone = &tone;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    tone.stream = pw_stream_new_simple(pw_main_loop_get_loop(tone.loop), name, properties, &kEvents, &tone);
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = static_cast<uint32_t>(tone.channels);
    info.rate = kRate;
    if (source) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    }
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (!source) flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_AUTOCONNECT);
    if (pw_stream_connect(tone.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        std::fprintf(stderr, "pipewire-tone: cannot connect\n");
        return 1;
    }
    pw_main_loop_run(tone.loop);
    pw_stream_destroy(tone.stream);
    pw_main_loop_destroy(tone.loop);
    pw_deinit();
    return 0;
}
