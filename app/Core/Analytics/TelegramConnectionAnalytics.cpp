/*
 * Binds one interaction source to a Telegram event sink, so the three track calls need no
 * arguments. The constructors ensure that provider_ is set, which lets those calls dereference it
 * without a test. They can be const because a const shared_ptr still gives access to a non-const
 * object.
 */
#include "Core/Analytics/TelegramConnectionAnalytics.h"

namespace lumora::core {

TelegramConnectionAnalytics::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource source)
    : TelegramConnectionAnalytics(nullptr, source) {}

TelegramConnectionAnalytics::TelegramConnectionAnalytics(std::shared_ptr<TelegramAnalyticsProtocol> provider,
                                                         analytics::AnalyticsInteractionSource source)
    : provider_(provider ? std::move(provider) : std::make_shared<TelegramAnalyticsProvider>()), source_(source) {}

void TelegramConnectionAnalytics::trackLinkStart() const {
    provider_->track(TelegramAnalytics::TelegramLinkStart{source_});
}

void TelegramConnectionAnalytics::trackChatStart() const {
    provider_->track(TelegramAnalytics::TelegramChatStart{source_});
}

void TelegramConnectionAnalytics::trackUnlink() const { provider_->track(TelegramAnalytics::TelegramUnlink{source_}); }

}  // namespace lumora::core
