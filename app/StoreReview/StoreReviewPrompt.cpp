/*
 * Connects the feature's due flag to the platform's review request, using a stored version as the
 * guard against asking twice. The constructor registers changed() as an observer of the flag and
 * the destructor removes it. In between, each change to true compares the running version with the
 * stored one, records the new version and then calls the requester.
 */
#include "StoreReview/StoreReviewPrompt.h"

#include <utility>

#include "ConcurrencyKit/MainThread.h"
#include "Core/Config/InfoPlist.h"
#include "FernhollowLogger/Logger.h"
#include "StoreReview/ReviewRequester.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::storereview {

namespace {

const fernhollowlogger::Logger& storeReviewLog() {
    static const fernhollowlogger::Logger logger("StoreReview");
    return logger;
}

class LinuxReviewRequester final : public ReviewRequester {
public:
    void requestReview() override {
        storeReviewLog().info([] { return std::string("a store review is due; this platform has no store to ask"); });
    }
};

}  // namespace

std::shared_ptr<ReviewRequester> makeLinuxReviewRequester() { return std::make_shared<LinuxReviewRequester>(); }

StoreReviewPrompt::StoreReviewPrompt(const core::Observed<bool>& shouldRequest,
                                     std::shared_ptr<ReviewRequester> requester,
                                     std::shared_ptr<platform::UserDefaults> defaults, const core::InfoPlist& info)
    : shouldRequest_(shouldRequest), requester_(std::move(requester)), defaults_(std::move(defaults)), info_(info) {
    concurrencykit::assertMainThread();
    // The callback holds a bare this, so the destructor has to remove it before the object goes.
    token_ = shouldRequest_.observe([this] { changed(); });
}

StoreReviewPrompt::StoreReviewPrompt(const core::Observed<bool>& shouldRequest,
                                     std::shared_ptr<ReviewRequester> requester)
    : StoreReviewPrompt(shouldRequest, std::move(requester), platform::standardUserDefaults(),
                        core::InfoPlist::main()) {}

StoreReviewPrompt::~StoreReviewPrompt() { shouldRequest_.removeObserver(token_); }

// A stored number 12 reads as empty, so version "12" would still be asked for.
std::string StoreReviewPrompt::lastRequestedVersion() const {
    const auto stored = defaults_->object(kLastRequestedVersionKey);
    if (!stored) return {};
    const auto* text = stored->get<std::string>();
    return text ? *text : std::string();
}

void StoreReviewPrompt::changed() {
    if (!*shouldRequest_) return;
    const std::optional<std::string> version = info_.string(kVersionInfoKey);
    // Without a readable version there is nothing to compare or record, so no request is made.
    if (!version) return;
    if (*version == lastRequestedVersion()) return;
    // Stored first: whatever the platform then shows, this version is not asked again.
    defaults_->set(kLastRequestedVersionKey, *version);
    // With a null requester nothing is asked, yet the version is already recorded as requested.
    if (requester_) requester_->requestReview();
}

}  // namespace lumora::storereview
