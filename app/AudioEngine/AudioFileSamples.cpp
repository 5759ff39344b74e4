/*
 * Decodes audio into float samples through libsndfile, from a path or from bytes in memory. The
 * path reader averages the channels and resamples to the rate asked for; the memory reader keeps
 * the first channel at the file's own rate. Both read at most 28,800,000 frames, turn values that
 * are not finite into silence, and report a file they can't use as text in the variant.
 */
#include "AudioEngine/AudioFileSamples.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <sndfile.h>
#include <sys/stat.h>

#include "AudioConverter/AudioConverter.h"

namespace lumora::audioengine {

using platform::audio::AudioFormat;
using platform::audio::CommonFormat;

std::variant<std::vector<float>, std::string> readMonoSamples(const std::string& path, double sampleRate) {
    struct stat info {};
    // Directories, pipes and devices are turned away before the open; opening a pipe could block
    // until someone writes to it.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string("not a regular file");
    SF_INFO format{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &format), &sf_close);
    // There is no handle after a failed open, so the error text is asked for with null.
    if (!file) return std::string(sf_strerror(nullptr));
    // Zero frames pass here and give an empty result, unlike in readFirstChannel.
    if (format.channels < 1 || format.samplerate < 1 || format.frames < 0) return std::string("no audio in the file");
    // Bounded: ten minutes of audio is more than any input needs.
    constexpr sf_count_t kLimit = 48000LL * 600;
    // The limit counts frames, not seconds: 600 s at 48 kHz, but 300 s at 96 kHz. Anything beyond
    // it is left out without an error.
    const sf_count_t frames = std::min<sf_count_t>(format.frames, kLimit);
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * static_cast<std::size_t>(format.channels));
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), frames);
    if (read < 0) return std::string(sf_strerror(file.get()));
    // Sized by what was really read, since a file can hold fewer frames than its header says.
    std::vector<float> mono(static_cast<std::size_t>(read));
    for (sf_count_t f = 0; f < read; ++f) {
        float sum = 0;
        for (int c = 0; c < format.channels; ++c) sum += interleaved[static_cast<std::size_t>(f * format.channels + c)];
        // The mean keeps the level in range: 0.8 and 0.4 give 0.6, where the sum would be 1.2. A
        // NaN in one channel makes the whole frame silent.
        const float value = sum / static_cast<float>(format.channels);
        mono[static_cast<std::size_t>(f)] = std::isfinite(value) ? value : 0.0F;
    }
    // The wanted rate is rounded before it is compared, so 44100.4 counts as 44100 and needs no
    // converter.
    if (format.samplerate == static_cast<int>(std::lround(sampleRate)) || mono.empty()) return mono;
    try {
        constexpr int kBlock = 4096;
        audioconverter::AudioConverter converter(AudioFormat(CommonFormat::float32, format.samplerate, 1, false),
                                                 AudioFormat(CommonFormat::float32, sampleRate, 1, false), kBlock);
        std::vector<float> converted;
        // One converter takes all the blocks in order, none above the size it was made for: 10000
        // samples go in as 4096, 4096 and 1808.
        for (std::size_t offset = 0; offset < mono.size(); offset += kBlock) {
            const auto n = static_cast<int>(std::min<std::size_t>(kBlock, mono.size() - offset));
            platform::audio::AudioBuffer buffer{1, static_cast<std::uint32_t>(n * 4), mono.data() + offset};
            platform::audio::BufferList list{1, &buffer};
            platform::audio::AudioTimeStamp time;
            converter.convert(audioutils::SampleBufferView(&list, n, &time, converter.inputFormat().streamDescription()),
                              [&](audioutils::SampleBufferView out) {
                                  const auto* samples = static_cast<const float*>((*out.list)[0].data);
                                  // The samples are copied out inside the body, so nothing keeps a
                                  // pointer into the converter's output.
                                  converted.insert(converted.end(), samples, samples + out.frameCount);
                              });
        }
        return converted;
    } catch (const audioconverter::AudioConverter::Failure& failure) {
        return failure.description();
    }
}

namespace audiofilesamples {

// libsndfile reads from memory through these.
struct MemoryFile {
    // Only a view: the caller's bytes must stay in place while the file is open.
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(file->bytes.size());
    // A whence other than SEEK_SET or SEEK_CUR counts from the end: in 100 bytes, offset -10 gives
    // 90.
    sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? file->position + offset : size + offset;
    // The end itself is a valid position. A refused seek leaves the position alone, so it stays
    // between 0 and size.
    if (target < 0 || target > size) return -1;
    file->position = target;
    return target;
}
sf_count_t read(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t available = static_cast<sf_count_t>(file->bytes.size()) - file->position;
    // Cut to what is left: at position 90 of 100, a request for 16 gives 10, and the next one
    // gives 0.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, available));
    if (n > 0) std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}
// The table of callbacks has a slot for writing, but the file is opened for reading only.
sf_count_t write(const void*, sf_count_t, void*) { return 0; }
sf_count_t tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

}  // namespace audiofilesamples

std::variant<FileChannel, std::string> readFirstChannel(std::span<const std::uint8_t> bytes) {
    // Declared before file, so it is destroyed after it and still there when sf_close runs.
    audiofilesamples::MemoryFile memory{bytes};
    SF_VIRTUAL_IO io{&audiofilesamples::length, &audiofilesamples::seek, &audiofilesamples::read,
                     &audiofilesamples::write, &audiofilesamples::tell};
    SF_INFO format{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open_virtual(&io, SFM_READ, &format, &memory), &sf_close);
    if (!file) return std::string(sf_strerror(nullptr));
    if (format.channels < 1 || format.samplerate < 1 || format.frames <= 0) return std::string("no audio in the file");
    constexpr sf_count_t kLimit = 48000LL * 600;
    const sf_count_t frames = std::min<sf_count_t>(format.frames, kLimit);
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * static_cast<std::size_t>(format.channels));
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), frames);
    if (read <= 0) return std::string(read < 0 ? sf_strerror(file.get()) : "no audio in the file");
    FileChannel channel;
    channel.sampleRate = format.samplerate;
    // The mask leaves the sample encoding without container and byte order. Only 32-bit float
    // counts; a file of doubles gives false.
    channel.isFloat = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    channel.samples.resize(static_cast<std::size_t>(read));
    for (sf_count_t f = 0; f < read; ++f) {
        // The first channel is at the start of each frame: frame 3 of a stereo file is at index 6.
        const float value = interleaved[static_cast<std::size_t>(f * format.channels)];
        channel.samples[static_cast<std::size_t>(f)] = std::isfinite(value) ? value : 0.0F;
    }
    return channel;
}

}  // namespace lumora::audioengine
