#pragma once

// The two notifications of the application's updater that the updates row
// follows: a valid update was found, or none was (with a loosely typed
// information map, as an updater delivers it). Whoever runs the updater posts
// them; observers hear them on the main executor, in posting order.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::settings {

using UpdateInformationValue = std::variant<bool, std::int64_t, double, std::string>;
using UpdateInformation = std::map<std::string, UpdateInformationValue, std::less<>>;

// The entries of a "no update found" notification: whether the user started
// the check (a number read as a flag), and why nothing was found (an integer;
// 1 and 2 mean the running version is the newest).
inline constexpr const char* updateUserInitiatedKey = "userInitiated";
inline constexpr const char* updateReasonKey = "reason";

class AppUpdateEvents : public std::enable_shared_from_this<AppUpdateEvents> {
public:
    using ValidUpdateFound = std::function<void()>;
    using NoUpdateFound = std::function<void(const std::optional<UpdateInformation>&)>;

    concurrencykit::ChangeObservers::Token observeValidUpdateFound(ValidUpdateFound handler);
    concurrencykit::ChangeObservers::Token observeNoUpdateFound(NoUpdateFound handler);
    // Stops the handler; a notification already under way may still reach it.
    void removeObserver(concurrencykit::ChangeObservers::Token token);

    // From any thread.
    void postValidUpdateFound();
    void postNoUpdateFound(std::optional<UpdateInformation> information);

private:
    void deliver(std::function<void(AppUpdateEvents&)> notify);

    std::mutex mutex_;
    concurrencykit::ChangeObservers::Token lastToken_ = 0;
    std::map<concurrencykit::ChangeObservers::Token, ValidUpdateFound> validObservers_;
    std::map<concurrencykit::ChangeObservers::Token, NoUpdateFound> noUpdateObservers_;
};

// A number's truth value; anything else (text, missing) is false.
bool updateFlag(const std::optional<UpdateInformation>& information, std::string_view key);
// A number's integer value; none for anything else.
std::optional<std::int64_t> updateCode(const std::optional<UpdateInformation>& information, std::string_view key);

}  // namespace lumora::settings
