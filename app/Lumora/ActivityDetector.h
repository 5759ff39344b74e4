#pragma once

// What the user is doing that the character may react to: music playing in
// Spotify or another player (and in which process), a browser in front and
// whether its front window shows YouTube or a news site. While polling, a
// snapshot goes to `send` every 1.2 seconds. Main thread only; the polling
// task holds the detector weakly and ends at its next turn once it is gone.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "UserActivity/UserActivityProbe.h"

namespace lumora::app {

class ActivityDetector : public std::enable_shared_from_this<ActivityDetector> {
public:
    using Send = std::function<void(const renderingprotocol::ActivityContext&)>;
    static constexpr std::chrono::milliseconds pollingInterval{1200};

    ActivityDetector(std::shared_ptr<platform::UserActivityProbe> probe, Send send);

    // Starts following the players' playback; once until `stop`.
    void startObserving();
    bool isObserving() const noexcept { return observing_; }
    // The current context; updates what the detector remembers.
    renderingprotocol::ActivityContext snapshot();
    // The polling loop: a snapshot to `send` per turn until cancelled.
    static concurrencykit::Task<void> pollingLoop(std::weak_ptr<ActivityDetector> weak);
    // Cancels the polling and stops observing.
    void stop();

    std::optional<concurrencykit::TaskHandle<void>> polling;

private:
    void readPlayers();

    std::shared_ptr<platform::UserActivityProbe> probe_;
    Send send_;
    bool observing_ = false;
    bool spotifyPlaying_ = false;
    bool spotifyIsPodcast_ = false;
    bool musicPlaying_ = false;
    std::int32_t spotifyPid_ = 0;  // 0 while Spotify is not running
    std::int32_t musicPid_ = 0;    // the music player's process, 0 for none
    std::int32_t lastBrowserPid_ = 0;
    std::optional<std::string> lastBrowserBundle_;
};

// Whether a front-window title shows YouTube or a news site (ASCII case ignored).
bool titleShowsYouTube(const std::string& title);
bool titleShowsNews(const std::string& title);
// Whether a bundle id (of any case) or an executable name is a browser.
bool isBrowserBundle(const std::string& bundleIdentifier);

}  // namespace lumora::app
