// One 20 ms block each way must cost well under 10 µs, and its conversion to
// floats under 2 µs: the voice link does this 50 times a second per direction.
#include <benchmark/benchmark.h>

#include "PipecatTransportWebsocket/ProtobufFrameSerializer.h"

namespace lumora::pipecattransportwebsocket {
namespace {

AudioRawFrame block(std::size_t bytes, std::uint32_t rate) {
    AudioRawFrame frame{0, std::vector<std::uint8_t>(bytes), rate, 1};
    for (std::size_t i = 0; i < bytes; ++i) frame.bytes[i] = static_cast<std::uint8_t>(i * 37);
    return frame;
}

void serializeAudio(benchmark::State& state) {
    const ProtobufFrameSerializer serializer;
    const auto frame = block(static_cast<std::size_t>(state.range(0)), state.range(0) == 640 ? 16000 : 24000);
    for (auto _ : state) benchmark::DoNotOptimize(serializer.serialize(frame));
}
BENCHMARK(serializeAudio)->Arg(640)->Arg(960);

void deserializeAudio(benchmark::State& state) {
    const ProtobufFrameSerializer serializer;
    const auto bytes = serializer.serialize(block(static_cast<std::size_t>(state.range(0)), 24000));
    for (auto _ : state) benchmark::DoNotOptimize(serializer.deserialize(bytes));
}
BENCHMARK(deserializeAudio)->Arg(640)->Arg(960);

void floatSamples(benchmark::State& state) {
    const auto frame = block(960, 24000);  // 480 samples
    for (auto _ : state) benchmark::DoNotOptimize(frame.floatSamples());
}
BENCHMARK(floatSamples);

}  // namespace
}  // namespace lumora::pipecattransportwebsocket

BENCHMARK_MAIN();
