#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Conversation/TranscriptionProcessor.h"

namespace lumora::core {
namespace {

using concurrencykit::runBlocking;

// One step of a scenario: an operation and its text.
struct Step {
    enum class Op { interim, final, commit, reset } op;
    std::string text;
};

concurrencykit::Task<void> apply(TranscriptionProcessor& processor, const Step& step) {
    switch (step.op) {
        case Step::Op::interim: return processor.updateInterim(step.text);
        case Step::Op::final: return processor.appendFinal(step.text);
        case Step::Op::commit: return processor.commit();
        case Step::Op::reset: return processor.reset();
    }
    return processor.reset();
}

// What a reader sees, in order, once the steps ran. The marker interim text
// closes the scenario, so "nothing published" shows as nothing before it.
std::vector<std::string> seen(const std::vector<Step>& steps) {
    TranscriptionProcessor processor;
    auto reader = processor.updates();
    for (const auto& step : steps) runBlocking(apply(processor, step));
    runBlocking(processor.reset());
    runBlocking(processor.updateInterim("<end>"));
    std::vector<std::string> texts;
    for (;;) {
        auto text = runBlocking(reader.next());
        if (!text || *text == "<end>") break;
        texts.push_back(*text);
    }
    // Every scenario ends with the closing reset's empty text, unless it was already empty.
    if (!texts.empty() && texts.back().empty()) texts.pop_back();
    return texts;
}

using Op = Step::Op;

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

TEST(TranscriptionProcessorTests, PublishesTheDisplayTextOfEachChange) {
    const std::vector<Case> cases = {
        {"partial text is trimmed; a repeat publishes nothing",
         {{Op::interim, "  hello \n"}, {Op::interim, "hello"}},
         {"hello"}},
        {"final and partial join with one space", {{Op::final, "one"}, {Op::interim, "two"}}, {"one", "one two"}},
        {"blank final text changes nothing", {{Op::final, " \n\t "}}, {}},
        {"blank partial text changes nothing", {{Op::interim, "   "}}, {}},
        {"finals accumulate", {{Op::final, "one"}, {Op::final, " two "}}, {"one", "one two"}},
        {"partial replaced by its final", {{Op::interim, "on"}, {Op::final, "one"}, {Op::interim, "tw"}},
         {"on", "one", "one tw"}},
        {"after a commit the next utterance starts fresh",
         {{Op::final, "one"}, {Op::commit, ""}, {Op::interim, "two"}},
         {"one", "", "two"}},
        {"a commit during an utterance keeps extending it until its final",
         {{Op::interim, "one"}, {Op::commit, ""}, {Op::interim, "one more"}, {Op::final, "one more"},
          {Op::interim, "next"}},
         {"one", "one more", "", "next"}},
        {"a commit alone shows nothing new", {{Op::final, "one"}, {Op::commit, ""}, {Op::commit, ""}}, {"one"}},
        {"final after commit starts fresh too", {{Op::final, "a"}, {Op::commit, ""}, {Op::final, "b"}},
         {"a", "", "b"}},
        {"reset clears", {{Op::final, "one"}, {Op::reset, ""}, {Op::interim, "two"}}, {"one", "", "two"}},
        {"reset of an empty text shows nothing", {{Op::reset, ""}, {Op::reset, ""}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(seen(c.steps), c.expected) << c.name;
}

TEST(TranscriptionProcessorTests, EachReaderSeesEveryChangeFromWhenItBegins) {
    TranscriptionProcessor processor;
    auto early = processor.updates();
    runBlocking(processor.updateInterim("one"));
    auto late = processor.updates();
    runBlocking(processor.appendFinal("one"));  // same display text: both readers skip it
    runBlocking(processor.updateInterim("two"));
    EXPECT_EQ(runBlocking(early.next()), "one");
    EXPECT_EQ(runBlocking(early.next()), "one two");
    EXPECT_EQ(runBlocking(late.next()), "one");  // new to this reader
    EXPECT_EQ(runBlocking(late.next()), "one two");
}

TEST(TranscriptionProcessorTests, ReadersEndWithTheProcessor) {
    auto processor = std::make_unique<TranscriptionProcessor>();
    auto reader = processor->updates();
    runBlocking(processor->updateInterim("hi"));
    processor.reset();
    EXPECT_EQ(runBlocking(reader.next()), "hi");
    EXPECT_EQ(runBlocking(reader.next()), std::nullopt);
}

}  // namespace
}  // namespace lumora::core
