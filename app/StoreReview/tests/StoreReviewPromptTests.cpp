/*
 * Runs StoreReviewPrompt against in-memory defaults, a parsed info dictionary and a plain observed
 * flag. Each table row sets the starting flag and stored version, lets a prompt live through a
 * list of flag changes, then checks how many requests were made and what is left stored. The
 * recording requester reads the same defaults during each request, which makes the order of
 * storing and asking visible.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Config/InfoPlist.h"
#include "Core/FeatureStore/ObservedField.h"
#include "StoreReview/ReviewRequester.h"
#include "StoreReview/StoreReviewPrompt.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::storereview {
namespace {

// Written out, not the constant: the key is what earlier runs stored under.
constexpr const char* storedKey = "lumora.storeReview.lastRequestedVersion";

// Records each request with the version stored at that moment.
class RecordingRequester final : public ReviewRequester {
public:
    explicit RecordingRequester(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}
    void requestReview() override { storedAtRequest.push_back(defaults_->stringValue(storedKey)); }
    std::vector<std::optional<std::string>> storedAtRequest;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

// The text must be something parse accepts, since the result is dereferenced directly.
core::InfoPlist infoWith(const std::string& json) { return *core::InfoPlist::parse(json); }

TEST(StoreReviewPromptTests, AsksOncePerVersionOnChangesToTrueOnly) {
    struct Case {
        const char* name;
        bool initiallyDue;
        // A DefaultsValue and not a string, so that a row can store the number 12.
        std::optional<platform::DefaultsValue> stored;
        std::string info;
        std::vector<bool> flagChanges;
        std::size_t requests;
        // None means the stored value must be left exactly as the row set it up, not that it must
        // be absent.
        std::optional<std::string> storedAfter;
    };
    // In the row with true, false, true, the first change stores 1.2 and asks; the last finds 1.2
    // already stored, so the total stays 1.
    const Case cases[] = {
        {"initially true asks nothing", true, std::nullopt, R"({"CFBundleShortVersionString":"1.2"})", {}, 0,
         std::nullopt},
        {"initially true, then false and true again asks", true, std::nullopt,
         R"({"CFBundleShortVersionString":"1.2"})", {false, true}, 1, "1.2"},
        {"same version asks nothing", false, platform::DefaultsValue("1.2"),
         R"({"CFBundleShortVersionString":"1.2"})", {true}, 0, "1.2"},
        {"new version is stored before asking", false, platform::DefaultsValue("1.1"),
         R"({"CFBundleShortVersionString":"1.2"})", {true}, 1, "1.2"},
        {"asked once, not again at the next due request", false, std::nullopt,
         R"({"CFBundleShortVersionString":"1.2"})", {true, false, true}, 1, "1.2"},
        {"missing version does nothing", false, std::nullopt, R"({})", {true}, 0, std::nullopt},
        {"version that is not text does nothing", false, std::nullopt, R"({"CFBundleShortVersionString":12})",
         {true}, 0, std::nullopt},
        {"a stored version that is not text counts as none", false, platform::DefaultsValue(std::int64_t{12}),
         R"({"CFBundleShortVersionString":"12"})", {true}, 1, "12"},
        {"a change to false does nothing", false, std::nullopt, R"({"CFBundleShortVersionString":"1.2"})",
         {false}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = platform::makeInMemoryUserDefaults();
        if (c.stored) defaults->set(storedKey, *c.stored);
        auto requester = std::make_shared<RecordingRequester>(defaults);
        // Kept in a named variable because the prompt holds a reference to it.
        const core::InfoPlist info = infoWith(c.info);
        core::Observed<bool> due{c.initiallyDue};
        {
            // The inner block ends the prompt's life while the flag still exists, as its
            // destructor needs.
            StoreReviewPrompt prompt(due, requester, defaults, info);
            for (bool value : c.flagChanges) due = value;
        }
        // Negating guarantees a real change. In the row that ends on false it becomes true, which
        // a prompt still listening would answer with a request.
        due = !*due;  // a prompt that went watches nothing
        EXPECT_EQ(requester->storedAtRequest.size(), c.requests);
        // Each recorded value was read during the request, so equality proves the new version was
        // written first.
        for (const auto& stored : requester->storedAtRequest) EXPECT_EQ(stored, c.storedAfter);
        if (c.storedAfter) {
            EXPECT_EQ(defaults->object(storedKey), platform::DefaultsValue(*c.storedAfter));
        } else {
            EXPECT_EQ(defaults->object(storedKey), c.stored);
        }
    }
}

}  // namespace
}  // namespace lumora::storereview
