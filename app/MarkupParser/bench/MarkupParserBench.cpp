// A typical diary entry (a title and a 2 KiB body with 20 spans and some
// emphasis) should parse in at most 100 µs; adversarial texts of 1 MiB in at
// most 200 ms, with the time growing linearly in the length.
//
// Blocks of a few MiB come from fresh mappings each time, so on a virtual
// machine with costly page faults the adversarial figures are mostly first
// touches of memory. To see the parse alone, keep the heap between
// iterations: GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=4294967295
#include <string>

#include <benchmark/benchmark.h>

#include "MarkupParser/Parser.h"

namespace {

using lumora::markupparser::Parser;

std::string typicalBody() {
    static const char* const kClasses[] = {"mark-marker", "mark-underline", "mark-selection", "foreground-mark-marker",
                                           "highlight-warm"};
    std::string body;
    for (int span = 0; body.size() < 2048; ++span) {
        body += "Today we walked along the river and talked about the **old bridge**, the café, and *why* ";
        if (span < 20) {
            body += "<span class=\"" + std::string(kClasses[span % 5]) + "\">the light was golden</span> ";
        }
        body += "while the ducks complained. ";
    }
    return body;
}

void BM_TypicalEntry(benchmark::State& state) {
    const Parser parser;
    const std::string title = "A <span class=\"mark-underline\">quiet</span> Sunday";
    const std::string body = typicalBody();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.parse(title));
        benchmark::DoNotOptimize(parser.parse(body));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (title.size() + body.size())));
}
BENCHMARK(BM_TypicalEntry)->Unit(benchmark::kMicrosecond);

std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) text += unit;
    return text;
}

std::string adversarial(int kind, std::size_t bytes) {
    switch (kind) {
    case 0: {  // deep nesting of styled spans
        const std::string open = "<span class=\"mark-marker\">";
        const std::size_t depth = bytes / (open.size() + 8);
        std::string text = repeated(open, depth * open.size());
        text += "core";
        text += repeated("</span>", depth * 7);
        return text;
    }
    case 1:
        return repeated("a `b`` c ``` ", bytes);  // thousands of backtick runs
    case 2:
        return repeated("~*", bytes);
    case 3:
        return repeated("<span class=\"mark-underline\" title='x' ", bytes);  // unclosed tags
    case 4:
        return repeated("[^[*_", bytes);  // brackets and delimiters that never close
    default:
        return repeated("<b>**x**</b>~~", bytes);
    }
}

void BM_Adversarial(benchmark::State& state) {
    const Parser parser;
    const std::string text = adversarial(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(parser.parse(text));
    state.SetComplexityN(state.range(1));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void adversarialArguments(benchmark::internal::Benchmark* benchmark) {
    for (int kind = 0; kind < 6; ++kind) {
        for (const std::int64_t bytes : {256 << 10, 512 << 10, 1 << 20}) benchmark->Args({kind, bytes});
    }
}
BENCHMARK(BM_Adversarial)->Apply(adversarialArguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
