/*
 * Tests the override provider together with the store that keeps its entries in the defaults: what
 * gets stored, what signals, and what a later provider reads back. The provider holds manual and
 * frozen entries side by side, but only the manual ones are saved. Providers made by the fixture
 * share one in-memory defaults object, so making a second one stands for a restart. Streams are
 * mostly read on a manual executor, so signals are counted when the test runs it and not at some
 * moment in between.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "RemoteConfig/OverrideValueProvider.h"
#include "RemoteConfig/UserDefaultsConfigOverrideStore.h"
#include "RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

using namespace lumora::remoteconfig;
using namespace lumora::concurrencykit;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
using lumora::platform::DefaultsData;
using lumora::platform::DefaultsValue;
using lumora::platform::UserDefaults;
using testsupport::bytes;
using testsupport::raw;

namespace {

constexpr const char* kKey = "remoteConfig.overrides";

struct OverrideProviderFixture : ::testing::Test {
    std::shared_ptr<UserDefaults> defaults = lumora::platform::makeInMemoryUserDefaults();
    std::shared_ptr<ManualExecutor> driver = std::make_shared<ManualExecutor>();

    std::unique_ptr<OverrideValueProvider> makeProvider() {
        return std::make_unique<OverrideValueProvider>(defaults, kKey);
    }

    // The stored data, parsed; absent when nothing is stored.
    std::optional<nlohmann::json> stored() const {
        auto value = defaults->object(kKey);
        if (!value) return std::nullopt;
        const DefaultsData* data = value->get<DefaultsData>();
        // A stored value of another type gives a JSON string, which differs both from absent and
        // from the objects the tests expect.
        if (!data) return nlohmann::json("not data");
        return nlohmann::json::parse(data->begin(), data->end());
    }

    // Counts the signals of a stream, read on `driver`, which the test runs by hand.
    class SignalCounter {
    public:
        SignalCounter(std::shared_ptr<ManualExecutor> driver, AsyncStream<ChangeSignal> stream)
            : driver_(std::move(driver)), count_(std::make_shared<int>(0)) {
            // The task owns the stream and shares the count, so it holds no reference to the
            // counter object itself.
            reader_ = spawn(driver_, [stream = std::move(stream), count = count_]() mutable -> Task<void> {
                while (co_await stream.next()) ++*count;
            });
        }
        ~SignalCounter() {
            // Cancelling only asks the task to stop; running the driver lets it end, so its
            // subscription does not outlive the counter.
            reader_.cancel();
            driver_->runUntilIdle();
        }
        // Signals read so far (everything sent before the call).
        int count() {
            // Runs the reader until it waits again. The count is cumulative over the life of the
            // counter.
            driver_->runUntilIdle();
            return *count_;
        }

    private:
        std::shared_ptr<ManualExecutor> driver_;
        std::shared_ptr<int> count_;
        TaskHandle<void> reader_;
    };
};

}  // namespace

TEST_F(OverrideProviderFixture, ManualOverridesPersistAcrossProvidersSharingTheDefaults) {
    {
        auto provider = makeProvider();
        provider->setOverride(raw(true, "v1", "[1,2]"), "alpha");
        provider->setOverride(raw(false), "beta");
        provider->freeze(raw(true, "frozen"), "gamma");
    }
    // The payload is stored as base64, where [1,2] becomes WzEsMl0=. An absent variant or payload
    // is left out of the object, and "gamma" is missing because it was only frozen.
    EXPECT_EQ(stored(), nlohmann::json::parse(
                            R"({"alpha":{"enabled":true,"variant":"v1","payload":"WzEsMl0="},"beta":{"enabled":false}})"));
    // The text is compact.
    auto data = *defaults->object(kKey)->get<DefaultsData>();
    // Parsing ignores whitespace, so the comparison above cannot show this; the raw bytes are
    // searched instead. None of the stored names and values contains a space of its own.
    EXPECT_EQ(std::string(data.begin(), data.end()).find(' '), std::string::npos);

    auto restarted = makeProvider();
    EXPECT_EQ(restarted->override("alpha"), (OverriddenConfigValue{raw(true, "v1", "[1,2]"), ConfigValueSource::manual}));
    EXPECT_EQ(restarted->manualOverrides().size(), 2u);
    EXPECT_EQ(restarted->value("gamma"), std::nullopt);  // frozen entries end with the process
}

TEST_F(OverrideProviderFixture, FreezeOnlyFillsAnEmptyNameAndNeverSaves) {
    auto provider = makeProvider();
    provider->setOverride(raw(true, "manual"), "m");
    // The name already has a manual entry, so the freeze is ignored and cannot hide what was set
    // by hand.
    provider->freeze(raw(false, "pinned"), "m");
    EXPECT_EQ(provider->override("m"), (OverriddenConfigValue{raw(true, "manual"), ConfigValueSource::manual}));

    provider->freeze(raw(true, "first"), "f");
    // The first pin wins: a second freeze of the same name leaves "first" in place.
    provider->freeze(raw(true, "second"), "f");
    EXPECT_EQ(provider->override("f"), (OverriddenConfigValue{raw(true, "first"), ConfigValueSource::frozen}));
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"m":{"enabled":true,"variant":"manual"}})"));

    // snapshot() and value() include frozen entries, while manualOverrides() leaves them out.
    EXPECT_EQ(provider->snapshot().count("f"), 1u);
    EXPECT_EQ(provider->manualOverrides().count("f"), 0u);
    EXPECT_EQ(provider->value("f"), raw(true, "first"));

    // Setting an override turns the frozen entry into a stored manual one.
    provider->setOverride(raw(true, "now manual"), "f");
    EXPECT_EQ(provider->override("f")->source, ConfigValueSource::manual);
    EXPECT_EQ(stored()->at("f"), nlohmann::json::parse(R"({"enabled":true,"variant":"now manual"})"));
}

TEST_F(OverrideProviderFixture, EveryWriteButFreezeSignalsOnceAndSaves) {
    auto provider = makeProvider();
    auto stream = provider->changes();
    provider->setOverride(raw(true), "a");
    SignalCounter signals(driver, std::move(stream));  // made before the write, read only afterwards
    EXPECT_EQ(signals.count(), 1);

    provider->freeze(raw(true), "b");
    EXPECT_EQ(signals.count(), 1);

    // The stored data is wiped by hand, so its return proves that the next call saves the whole
    // manual set even though it removes nothing. "b" does not come back, being frozen.
    defaults->remove(kKey);
    provider->removeOverride("never-set");  // still saves and signals
    EXPECT_EQ(signals.count(), 2);
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"a":{"enabled":true}})"));

    provider->removeAllOverrides();
    EXPECT_EQ(signals.count(), 3);
    // Clearing stores an empty object and does not remove the defaults key.
    EXPECT_EQ(stored(), nlohmann::json::object());
    EXPECT_TRUE(provider->snapshot().empty());  // the frozen entry went too
}

TEST_F(OverrideProviderFixture, AStreamWhoseConsumerIsCancelledUnsubscribes) {
    auto provider = makeProvider();
    SignalCounter kept(driver, provider->changes());
    auto cancelled = provider->changes();
    EXPECT_EQ(provider->multicast().subscriberCount(), 2u);

    auto waiting = spawn(driver, cancelled.next());
    // Lets the task reach its wait, so that the cancellation hits a consumer that is really
    // waiting.
    driver->runUntilIdle();
    waiting.cancel();
    driver->runUntilIdle();
    ASSERT_TRUE(waiting.isDone());
    EXPECT_EQ(waiting.result(), std::nullopt);
    EXPECT_EQ(provider->multicast().subscriberCount(), 1u);

    provider->setOverride(raw(true), "a");
    EXPECT_EQ(kept.count(), 1);
    // An ended stream returns empty at once, so this blocking read needs no turn of the driver.
    EXPECT_EQ(runBlocking(cancelled.next()), std::nullopt);  // ended: the signal never reached it

    {
        auto discarded = provider->changes();  // a discarded stream unsubscribes as well
        EXPECT_EQ(provider->multicast().subscriberCount(), 2u);
    }
    EXPECT_EQ(provider->multicast().subscriberCount(), 1u);
}

// Each case spoils the stored value in one way. In the first, "ok" alone would decode, so an empty
// snapshot shows that one bad member drops the whole set. The NUL case passes its length of 24
// explicitly: 22 characters of valid JSON, the NUL and an "x"; without the length the text would
// end at the NUL and load normally.
TEST_F(OverrideProviderFixture, UnreadableStoredOverridesAreDroppedLoggedAndReplacedByTheNextWrite) {
    const std::vector<std::pair<const char*, DefaultsValue>> cases = {
        {"a member without enabled", DefaultsValue(DefaultsData(bytes(R"({"ok":{"enabled":true},"bad":{"variant":"x"}})")))},
        {"not JSON", DefaultsValue(DefaultsData(bytes("{\"a\":")))},
        {"a NUL byte before more text",
         DefaultsValue(DefaultsData(bytes(std::string_view("{\"a\":{\"enabled\":true}}\0x", 24))))},
        {"not an object", DefaultsValue(DefaultsData(bytes(R"([{"enabled":true}])")))},
        {"invalid base64", DefaultsValue(DefaultsData(bytes(R"({"a":{"enabled":true,"payload":"%%%%"}})")))},
        {"text instead of data", DefaultsValue(std::string(R"({"a":{"enabled":true}})"))},
    };
    for (const auto& [label, value] : cases) {
        SCOPED_TRACE(label);
        // A new capture for each case, so the single expected warning belongs to this case.
        ScopedCapturingLog log(LogLevel::warning);
        defaults->set(kKey, value);

        auto provider = makeProvider();
        EXPECT_TRUE(provider->snapshot().empty());
        EXPECT_EQ(defaults->object(kKey), value);  // left as it was until the next write
        auto messages = log->lines();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("RemoteConfig: dropping the stored overrides"), std::string::npos) << messages[0];

        // Only "fresh" is stored afterwards: the save writes the entries in memory, and nothing
        // was loaded from the spoiled data.
        provider->setOverride(raw(true, "v"), "fresh");
        EXPECT_EQ(stored(), nlohmann::json::parse(R"({"fresh":{"enabled":true,"variant":"v"}})"));
    }
}

TEST_F(OverrideProviderFixture, AnOverrideThatCannotBeStoredKeepsTheEarlierDataButStillApplies) {
    ScopedCapturingLog log(LogLevel::warning);
    auto provider = makeProvider();
    provider->setOverride(raw(true), "good");
    auto before = defaults->object(kKey);
    // Created after the good write, so the one signal counted below is that of the failing write.
    SignalCounter signals(driver, provider->changes());

    // The byte 0xFF never occurs in valid UTF-8, so making the JSON text throws and the save ends
    // before it touches the defaults. The entry stays in memory, still signals, and leaves one
    // warning.
    provider->setOverride(raw(true, "\xFF not UTF-8"), "bad");
    EXPECT_EQ(defaults->object(kKey), before);
    EXPECT_EQ(provider->value("bad"), raw(true, "\xFF not UTF-8"));
    EXPECT_EQ(signals.count(), 1);
    EXPECT_EQ(log->lines().size(), 1u);
}

// Four threads mix writes, freezes, removals and reads on seven shared names. The final entries
// depend on scheduling, so the test compares only memory with storage.
TEST_F(OverrideProviderFixture, ConcurrentWritersLeaveTheStoredDataEqualToTheManualEntries) {
    auto provider = makeProvider();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&provider, t] {
            for (int i = 0; i < 200; ++i) {
                std::string name = "key" + std::to_string(i % 7);
                // Since 7 and 4 share no factor, each thread meets every pairing of name and
                // operation within 28 rounds. Thread 1 starts at i = 0 with case 1, freezing
                // "key0".
                switch ((i + t) % 4) {
                case 0: provider->setOverride(raw(true, std::to_string(t)), name); break;
                case 1: provider->freeze(raw(false), name); break;
                case 2: provider->removeOverride(name); break;
                case 3: (void)provider->snapshot(); (void)provider->override(name); break;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    auto restarted = makeProvider();
    // If an older save could land after a newer one, the reloaded entries would differ from those
    // in memory.
    EXPECT_EQ(restarted->manualOverrides(), provider->manualOverrides());
}
