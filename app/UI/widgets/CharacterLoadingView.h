#pragma once

// The character loading overlay: the character's round avatar (146 px) inside
// a thin progress ring (181 px), optionally over the glow background, filling
// its host and taking every press in it. CharacterLoadingOverlay derives the
// ring's phase from its providers each time `refresh()` is called (the host
// calls it when what they read changes); it keeps no state of its own.
//
// The arc turns once a second locked to the wall clock, repainted at the
// screen's refresh rate only while it spins (or its end still moves) and is on
// screen; a determinate fraction moves on a spring and then nothing ticks.

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "CoreBase/CharacterArt.h"
#include "UI/Kit/CharacterLoadingRing.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

class AnimatedGlowBackground;
class CharacterAvatar;

class CharacterLoadingProgressRing : public QWidget {
public:
    CharacterLoadingProgressRing(std::optional<std::string> avatarURL, CharacterLoadingRingPhase phase, QWidget* parent = nullptr);
    ~CharacterLoadingProgressRing() override;

    void setAvatarURL(std::optional<std::string> url);
    void setPhase(CharacterLoadingRingPhase phase);
    const CharacterLoadingRingPhase& phase() const noexcept { return phase_; }
    CharacterAvatar* avatar() const noexcept { return avatar_; }

    // The arc now: its end (share of the circle) and its start, clockwise degrees from the rightmost point.
    double shownEnd() const;
    double shownAngle() const;
    // Whether frames are being asked for.
    bool isTicking() const noexcept { return token_.has_value(); }

    // Tests: the wall clock of the spinner, and the clock the end's animation runs on.
    void setWallClock(std::function<std::chrono::system_clock::time_point()> now);
    void setAnimationClock(std::shared_ptr<concurrencykit::Clock> clock);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTicking();
    uicomponents::Instant now() const;

    CharacterLoadingRingPhase phase_;
    CharacterAvatar* avatar_;
    uicomponents::AnimatedValue end_;
    std::function<std::chrono::system_clock::time_point()> wallClock_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::optional<uicomponents::FrameTicker::Token> token_;
};

class CharacterLoadingView : public QWidget {
public:
    CharacterLoadingView(std::optional<std::string> avatarURL, CharacterLoadingRingPhase phase, bool showsBackground,
                         QWidget* parent = nullptr);

    void setAvatarURL(std::optional<std::string> url);
    void setPhase(CharacterLoadingRingPhase phase);
    void setShowsBackground(bool showsBackground);
    CharacterLoadingProgressRing* ring() const noexcept { return ring_; }
    AnimatedGlowBackground* background() const noexcept { return background_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CharacterLoadingProgressRing* ring_;
    AnimatedGlowBackground* background_ = nullptr;
};

class CharacterLoadingOverlay : public QWidget {
public:
    CharacterLoadingOverlay(std::function<sdk::CharacterLoadPhase()> loadPhase, core::CharacterArt characterArt,
                            std::function<bool()> isPendingCharacter, bool showsBackground,
                            std::function<std::optional<double>()> modelsFraction, QWidget* parent = nullptr);

    // Reads the providers again and shows what they say now.
    void refresh();
    void setCharacterArt(core::CharacterArt art);
    CharacterLoadingView* view() const noexcept { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CharacterLoadingRingPhase derivedPhase() const;

    std::function<sdk::CharacterLoadPhase()> loadPhase_;
    core::CharacterArt characterArt_;
    std::function<bool()> isPendingCharacter_;
    bool showsBackground_;
    std::function<std::optional<double>()> modelsFraction_;
    CharacterLoadingView* view_;
};

}  // namespace lumora::ui
