#pragma once

// The diary window's left panel: the character's tilted hero portrait, the
// name on one line, a row with the messenger chip and the birthday, the
// character's current thought in a tilted bubble standing on the identity
// block, and the statistics slot beneath (44 high, 24 below the block,
// present with or without stats, so nothing moves when they arrive). The
// thought and the stats come and go over 0.25 s ease-out (fading only under
// reduce motion). Names and thoughts are plain text. The panel keeps no
// data of its own: its owner sets what it shows. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "CharacterDiary/DiaryContent.h"
#include "CharacterDiary/DiaryEntry.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "CoreBase/AnimationCharacter.h"
#include "CoreBase/CharacterArt.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

class DiaryBirthdayView;
class DiaryHeroArtwork;
class DiaryStatsView;

// The small bordered button that shows the messenger link and runs its action.
class DiaryTelegramChip final : public QAbstractButton {
public:
    DiaryTelegramChip(core::TelegramConnectionDisplayState state, std::function<void()> onTap, QWidget* parent = nullptr);

    void setState(core::TelegramConnectionDisplayState state);
    core::TelegramConnectionDisplayState state() const noexcept { return state_; }
    QString labelText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    core::TelegramConnectionDisplayState state_;
    std::function<void()> onTap_;
};

// The thought in its bubble, turned by −1.5°, over the "thinking now" caption.
class DiaryThoughtView final : public QWidget {
public:
    explicit DiaryThoughtView(QWidget* parent = nullptr);
    ~DiaryThoughtView() override;

    void setThought(const std::string& thought);
    QString thought() const;
    // How far it has come in: 0 gone, 1 in place; `scales` adds the scale from 0.9.
    void setAppearance(double appearance, bool scales);
    // The size it takes for a width on offer (the bubble at most that wide).
    QSize sizeFor(int offeredWidth) const;
    // In widget coordinates, before the turn: the bubble and the caption.
    QRectF bubbleRect() const;
    QRectF captionRect() const;
    int bubbleLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Bubble;
    std::unique_ptr<Bubble> bubble_;
    double appearance_ = 1;
    bool scales_ = true;
};

class DiaryCharacterPanelRegular final : public QWidget {
public:
    DiaryCharacterPanelRegular(characterdiary::CharacterIdentity identity, core::CharacterArt characterArt,
                               std::optional<characterdiary::DiaryEmotion> emotion, std::optional<std::string> thought,
                               std::optional<characterdiary::DiaryStats> stats,
                               std::optional<core::AnimationCharacter::Birthday> birthday,
                               core::TelegramConnectionDisplayState telegramState, Qt::Alignment verticalAlignment,
                               std::function<void()> onTelegram, QWidget* parent = nullptr);
    ~DiaryCharacterPanelRegular() override;

    void setIdentity(characterdiary::CharacterIdentity identity);
    void setEmotion(std::optional<characterdiary::DiaryEmotion> emotion);
    void setThought(std::optional<std::string> thought);
    void setStats(std::optional<characterdiary::DiaryStats> stats);
    void setTelegramState(core::TelegramConnectionDisplayState state);

    // The laid-out parts, in panel coordinates.
    QRect identityBlockRect() const;
    QRect statsSlotRect() const;
    QRect nameRect() const;
    QString nameText() const { return QString::fromStdString(identity_.name); }
    DiaryTelegramChip* chip() const noexcept { return chip_; }
    DiaryBirthdayView* birthday() const noexcept { return birthday_; }
    DiaryHeroArtwork* portrait() const noexcept { return portrait_; }
    DiaryThoughtView* thoughtView() const noexcept { return thoughtView_; }
    DiaryStatsView* statsView() const noexcept { return statsView_; }
    bool showsThought() const noexcept { return thought_.has_value(); }
    bool isAnimating() const noexcept { return ticker_.has_value(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    void animate();
    void tick(uicomponents::Instant now);
    bool reduceMotion() const;

    characterdiary::CharacterIdentity identity_;
    std::optional<std::string> thought_;
    std::optional<characterdiary::DiaryStats> stats_;
    Qt::Alignment verticalAlignment_;
    DiaryHeroArtwork* portrait_;
    QWidget* name_;
    DiaryTelegramChip* chip_;
    DiaryBirthdayView* birthday_ = nullptr;
    DiaryThoughtView* thoughtView_;
    DiaryStatsView* statsView_ = nullptr;
    uicomponents::AnimatedValue thoughtIn_;
    uicomponents::AnimatedValue statsIn_;
    std::optional<uicomponents::FrameTicker::Token> ticker_;
};

}  // namespace lumora::ui
