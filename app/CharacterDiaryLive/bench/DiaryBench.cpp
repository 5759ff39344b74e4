// The diary's two main-path costs: mapping one 200-entry page (bodies of
// about 1 KiB with markup), and deriving the screen content with its weeks
// from 2,000 entries over three years, which the reducer does on the main
// thread. Goals: at most 30 ms and 10 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CharacterDiary/DiaryContent.h"
#include "CharacterDiaryLive/DiaryResponseMapper.h"
#include "Foundation/ISO8601.h"

namespace {

using namespace lumora;

std::string body() {
    std::string text;
    // The size is tested before each append, so the text overshoots: eight copies of the 124-byte
    // sentence give 992 bytes, and a ninth brings it to 1,116.
    while (text.size() < 1024) {
        text += "Today we *talked* about the <span class=\"highlight-yellow\">rain</span> and **you** laughed; "
                "I wrote it down ~~twice~~ once. ";
    }
    return text;
}

void MapPage(benchmark::State& state) {
    const std::string text = body();
    lumoraapi::DiaryListResponse page{"char", {}, true, "cursor"};
    for (int i = 0; i < 200; ++i) {
        // The padded, capitalised " Love " makes the mapper trim and lower-case. Days cycle
        // through 01 to 28: i = 8 gives 09, i = 9 gives 10 without the extra zero, and i = 28
        // starts again at 01. The page is built before the timed loop, so its cost is not
        // measured.
        page.entries.push_back(lumoraapi::DiaryEntryResponse{
            "entry-" + std::to_string(i), "A *day* with <span class=\"font-title\">you</span>", text, " Love ",
            "https://cdn.example.com/diary/" + std::to_string(i) + ".png", i % 3 == 0,
            "2024-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T10:00:00.123Z"});
    }
    const characterdiarylive::DiaryResponseMapper mapper;
    for (auto _ : state) benchmark::DoNotOptimize(mapper.snapshot(page, "char"));
}
BENCHMARK(MapPage)->Unit(benchmark::kMillisecond);

void DeriveContent(benchmark::State& state) {
    const auto now = *platform::parseISO8601DateTime("2024-03-13T10:00:00Z");
    std::vector<characterdiary::DiaryEntry> entries;
    // 1,095 days over 2,000 entries is 47,304 seconds, about 13 hours 8 minutes apart. Subtracting
    // i steps from now lists the entries newest first.
    const auto step = std::chrono::microseconds(std::chrono::hours(24 * 3 * 365)) / 2000;
    for (int i = 0; i < 2000; ++i) {
        entries.push_back(characterdiary::DiaryEntry{
            "entry-" + std::to_string(i), now - step * i, markupparser::AttributedText("title"),
            markupparser::AttributedText("body"), std::nullopt, characterdiary::DiaryEmotion::shy,
            i % 4 == 0 ? characterdiary::DiaryEntry::Access::locked : characterdiary::DiaryEntry::Access::revealed});
    }
    const characterdiary::DiarySnapshot snapshot(std::move(entries), characterdiary::DiaryStats{1095, 12}, "hm");
    const characterdiary::DiaryCalendar calendar("Europe/Berlin", "de_DE");
    std::size_t weeks = 0;
    // The content is rebuilt from the same snapshot on each pass, so the week count left after the
    // loop holds for the whole run.
    for (auto _ : state) {
        const characterdiary::DiaryContent content(snapshot, now, calendar);
        weeks = content.weeks().size();
        benchmark::DoNotOptimize(content);
    }
    state.counters["weeks"] = static_cast<double>(weeks);
}
BENCHMARK(DeriveContent)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
