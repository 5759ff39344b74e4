#pragma once

#include <memory>

#include "Core/Analytics/TelegramAnalytics.h"

namespace lumora::core {

// The messenger-bot link events of one screen, all from the same source.
class TelegramConnectionAnalytics {
public:
    // Sends through a new TelegramAnalyticsProvider over the process-wide
    // analytics provider of this moment.
    explicit TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource source);
    // A null provider means a new TelegramAnalyticsProvider, as above.
    TelegramConnectionAnalytics(std::shared_ptr<TelegramAnalyticsProtocol> provider,
                                analytics::AnalyticsInteractionSource source);

    const std::shared_ptr<TelegramAnalyticsProtocol>& provider() const noexcept { return provider_; }
    analytics::AnalyticsInteractionSource source() const noexcept { return source_; }

    void trackLinkStart() const;
    void trackChatStart() const;
    void trackUnlink() const;

private:
    std::shared_ptr<TelegramAnalyticsProtocol> provider_;
    analytics::AnalyticsInteractionSource source_;
};

}  // namespace lumora::core
