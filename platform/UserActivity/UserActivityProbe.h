#pragma once

// What the desktop tells about the user's activity: the application in front,
// a process's front-window title, whether a process still runs, and the media
// players with their playback. Applications are named by their "bundle id",
// on this system the base name of the process's executable. A read that fails
// gives "unknown" (none, false, empty), never an error. Called on one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::platform {

struct FrontApplication {
    std::int32_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    bool operator==(const FrontApplication&) const = default;
};

enum class PlayerRole { spotify, music };

struct MediaPlayer {
    PlayerRole role = PlayerRole::music;
    std::int32_t pid = 0;
    bool playing = false;
    bool podcast = false;  // the current item is a podcast episode
    bool operator==(const MediaPlayer&) const = default;
};

class UserActivityProbe {
public:
    virtual ~UserActivityProbe() = default;
    virtual std::optional<FrontApplication> frontmostApplication() = 0;
    // The title of the process's topmost normal window.
    virtual std::optional<std::string> frontWindowTitle(std::int32_t pid) = 0;
    // Whether `pid` is alive and still runs the executable `bundleIdentifier`.
    virtual bool isRunning(std::int32_t pid, const std::string& bundleIdentifier) = 0;
    // Every player on the desktop that is not a browser's, in a stable order.
    virtual std::vector<MediaPlayer> mediaPlayers() = 0;
};

// A probe that reports what a test put in it.
class InMemoryUserActivityProbe final : public UserActivityProbe {
public:
    std::optional<FrontApplication> front;
    std::vector<std::pair<std::int32_t, std::string>> titles;
    std::vector<std::pair<std::int32_t, std::string>> running;  // (pid, bundle id)
    std::vector<MediaPlayer> players;

    std::optional<FrontApplication> frontmostApplication() override { return front; }
    std::optional<std::string> frontWindowTitle(std::int32_t pid) override {
        for (const auto& [owner, title] : titles) {
            if (owner == pid) return title;
        }
        return std::nullopt;
    }
    bool isRunning(std::int32_t pid, const std::string& bundleIdentifier) override {
        for (const auto& [owner, bundle] : running) {
            if (owner == pid && bundle == bundleIdentifier) return true;
        }
        return false;
    }
    std::vector<MediaPlayer> mediaPlayers() override { return players; }
};

// The executable names of the desktop's browsers, mapped to the identifiers
// the renderer knows them by (lower case); none for anything else.
std::optional<std::string> browserIdentifierOfExecutable(const std::string& executable);

// Whether an MPRIS item's URL or track id names a podcast episode.
bool isPodcastItem(const std::string& urlOrTrackId);

}  // namespace lumora::platform
