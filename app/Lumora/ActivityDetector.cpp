#include "Lumora/ActivityDetector.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::app {
namespace {

constexpr std::array<std::string_view, 8> browserBundles{
    "com.google.chrome",   "com.apple.safari",    "com.microsoft.edgemac",   "com.brave.browser",
    "company.thebrowser.browser", "com.vivaldi.vivaldi", "com.operasoftware.opera", "org.mozilla.firefox"};

constexpr std::array<std::string_view, 2> youTubeMarkers{"- YouTube", "\u2014 YouTube"};

constexpr std::array<std::string_view, 58> newsNames{
    "New York Times", "NYTimes", "CNN", "Fox News", "Washington Post", "Wall Street Journal", "USA TODAY",
    "NBC News", "CBS News", "ABC News", "AP News", "Associated Press", "Reuters", "Bloomberg", "CNBC", "NPR",
    "POLITICO", "Axios", "Business Insider", "Newsweek", "Forbes", "HuffPost", "MarketWatch", "The Atlantic",
    "ProPublica", "BBC", "The Guardian", "Daily Mail", "Mail Online", "The Independent", "The Telegraph",
    "The Times", "Financial Times", "The Economist", "Sky News", "Le Monde", "Le Figaro", "Der Spiegel", "SPIEGEL",
    "Tagesschau", "Euronews", "Al Jazeera", "Times of Israel", "Jerusalem Post", "Times of India", "NDTV",
    "Hindustan Times", "The Hindu", "Nikkei", "South China Morning Post", "SCMP", "Channel NewsAsia",
    "Straits Times", "Sydney Morning Herald", "Google News", "Yahoo News", "Apple News", "Ground News"};

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

template <std::size_t N>
bool containsAny(const std::string& title, const std::array<std::string_view, N>& needles) {
    const std::string haystack = lowered(title);
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return haystack.find(lowered(needle)) != std::string::npos; });
}

}  // namespace

bool titleShowsYouTube(const std::string& title) { return containsAny(title, youTubeMarkers); }
bool titleShowsNews(const std::string& title) { return containsAny(title, newsNames); }

bool isBrowserBundle(const std::string& bundleIdentifier) {
    const std::string id = lowered(bundleIdentifier);
    return std::find(browserBundles.begin(), browserBundles.end(), id) != browserBundles.end() ||
           platform::browserIdentifierOfExecutable(bundleIdentifier).has_value();
}

ActivityDetector::ActivityDetector(std::shared_ptr<platform::UserActivityProbe> probe, Send send)
    : probe_(std::move(probe)), send_(std::move(send)) {
    concurrencykit::assertMainThread();
}

void ActivityDetector::startObserving() { observing_ = true; }

void ActivityDetector::stop() {
    if (polling) polling->cancel();
    polling.reset();
    observing_ = false;
}

void ActivityDetector::readPlayers() {
    // Playback is read from the players as they are now: the first Spotify,
    // and of the other players the first that plays (else the first).
    const auto players = probe_->mediaPlayers();
    const auto spotify = std::find_if(players.begin(), players.end(),
                                      [](const auto& p) { return p.role == platform::PlayerRole::spotify; });
    auto music = std::find_if(players.begin(), players.end(),
                              [](const auto& p) { return p.role == platform::PlayerRole::music && p.playing; });
    if (music == players.end()) {
        music = std::find_if(players.begin(), players.end(), [](const auto& p) { return p.role == platform::PlayerRole::music; });
    }
    spotifyPid_ = spotify != players.end() ? spotify->pid : 0;
    musicPid_ = music != players.end() ? music->pid : 0;
    spotifyPlaying_ = spotify != players.end() && spotify->playing;
    spotifyIsPodcast_ = spotify != players.end() && spotify->podcast;
    musicPlaying_ = music != players.end() && music->playing;
}

renderingprotocol::ActivityContext ActivityDetector::snapshot() {
    renderingprotocol::ActivityContext context;
    const auto front = probe_->frontmostApplication();
    if (front && front->bundleIdentifier && isBrowserBundle(*front->bundleIdentifier)) {
        if (const auto title = probe_->frontWindowTitle(front->pid)) {
            context.fgYouTube = titleShowsYouTube(*title);
            context.fgNews = titleShowsNews(*title);
        }
        lastBrowserPid_ = front->pid;
        lastBrowserBundle_ = front->bundleIdentifier;
        context.fgBrowser = true;
        context.browserPid = front->pid;
    } else if (lastBrowserPid_ != 0) {
        // The last browser counts while it runs under the same process.
        if (lastBrowserBundle_ && probe_->isRunning(lastBrowserPid_, *lastBrowserBundle_)) {
            context.browserPid = lastBrowserPid_;
        } else {
            lastBrowserPid_ = 0;
            lastBrowserBundle_.reset();
        }
    }

    if (observing_) {
        readPlayers();
    } else {
        spotifyPid_ = musicPid_ = 0;
    }
    if (spotifyPlaying_ && !spotifyIsPodcast_ && spotifyPid_ != 0) {
        context.musicPid = spotifyPid_;
    } else if (musicPlaying_ && musicPid_ != 0) {
        context.musicPid = musicPid_;
    }
    if (spotifyPid_ == 0) spotifyPlaying_ = false;
    if (musicPid_ == 0) musicPlaying_ = false;
    return context;
}

concurrencykit::Task<void> ActivityDetector::pollingLoop(std::weak_ptr<ActivityDetector> weak) {
    while (!concurrencykit::isCancelled()) {
        {
            auto self = weak.lock();
            if (!self) co_return;
            self->send_(self->snapshot());
        }
        try {
            co_await concurrencykit::sleepFor(pollingInterval);
        } catch (const concurrencykit::CancellationError&) {
            co_return;
        }
    }
}

}  // namespace lumora::app
