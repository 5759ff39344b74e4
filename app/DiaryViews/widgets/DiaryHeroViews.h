#pragma once

// The diary's moving emotion art: the motion player that runs a timeline's
// time once from 0 to its end on the frame ticker (straight to the end under
// reduce motion), the per-layer transform its content applies, the hero
// artwork (the character's tilted portrait that swings in once, with the
// emotion's effects around it, on a 240-point canvas scaled to its size), and
// the side menu's small point-mood art. A timeline missing from a faulty build
// leaves the effects still at their placements.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QMargins>
#include <QTransform>
#include <QWidget>

#include "CharacterDiary/DiaryEntry.h"
#include "CoreBase/CharacterArt.h"
#include "DiaryViews/DiaryHeroEffects.h"
#include "DiaryViews/DiaryHeroMotionTimeline.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

class CharacterMediaImage;

// One layer applied to a view drawn in `frame`: opacity, then scale and
// rotation about the frame's centre, then the offset (not turned or scaled).
struct DiaryHeroMotionModifier {
    double time = 0;
    const DiaryHeroMotionLayer* layer = nullptr;  // none: the view unchanged

    DiaryHeroMotionTransform values() const noexcept { return layer ? layer->transform(time) : DiaryHeroMotionTransform{}; }
    static QTransform transform(const DiaryHeroMotionTransform& values, const QRectF& frame);
};

class DiaryHeroMotionPlayer final : public QWidget {
public:
    using Content = std::function<void(QPainter& painter, const DiaryHeroMotionContext& context)>;

    // `timeline` may be null (a faulty build): the content then gets none.
    DiaryHeroMotionPlayer(const DiaryHeroMotionTimeline* timeline, Content content, QWidget* parent = nullptr);
    ~DiaryHeroMotionPlayer() override;

    // The time shown now: 0 before the first showing, then moving linearly
    // to the duration over as many seconds, then resting there.
    double time() const;
    bool isRunning() const noexcept { return token_.has_value(); }
    const DiaryHeroMotionTimeline* timeline() const noexcept { return timeline_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followReduceMotion();
    void subscribe();
    void unsubscribe();

    const DiaryHeroMotionTimeline* timeline_;
    Content content_;
    std::optional<uicomponents::Instant> start_;  // set at the first showing
    bool jumpedToEnd_ = false;
    bool reduceMotion_ = false;
    std::optional<uicomponents::FrameTicker::Token> token_;
};

class DiaryHeroArtwork final : public QWidget {
public:
    static constexpr double kCanvas = 240;
    static constexpr double kSwingTurn = 15;
    static constexpr QPointF kSwingOffset{-30.35, -9.98};

    DiaryHeroArtwork(core::CharacterArt art, std::optional<characterdiary::DiaryEmotion> emotion, DiaryPortraitPose pose, double size,
                     QWidget* parent = nullptr);
    ~DiaryHeroArtwork() override;

    // A new emotion restarts the effects' motion; the portrait never swings again.
    void setEmotion(std::optional<characterdiary::DiaryEmotion> emotion);
    void setArt(core::CharacterArt art);
    void setPose(DiaryPortraitPose pose);

    // Canvas points to widget points: scaled by size / 240 about the top-left.
    QTransform canvasTransform() const;
    // The portrait's 240 × 320 frame to canvas points, now.
    QTransform portraitTransform() const;
    // One effect's image, centred on (0, 0) at its size, to canvas points at `time`.
    QTransform effectTransform(const DiaryHeroEffect& effect, double time) const;
    double effectOpacity(const DiaryHeroEffect& effect, double time) const;
    bool hasSwung() const noexcept { return hasSwung_; }
    bool isSwinging() const noexcept { return swingToken_.has_value(); }
    DiaryHeroMotionPlayer* player() const noexcept { return player_; }
    const CharacterMediaImage* portrait() const noexcept;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildPlayer();
    void paintEffects(QPainter& painter, const DiaryHeroMotionContext& context) const;
    double swingProgress() const;

    core::CharacterArt art_;
    std::optional<characterdiary::DiaryEmotion> emotion_;
    DiaryPortraitPose pose_;
    double size_;
    bool hasSwung_ = false;
    uicomponents::AnimatedValue swing_{0};
    std::optional<uicomponents::FrameTicker::Token> swingToken_;
    std::unique_ptr<QWidget> portraitHost_;
    CharacterMediaImage* portrait_ = nullptr;
    DiaryHeroMotionPlayer* player_ = nullptr;
};

class DiaryEntryPointMoodView final : public QWidget {
public:
    // The room around the layout box that the scaled, offset points draw in.
    static constexpr QMargins kOverhang{16, 16, 16, 16};

    explicit DiaryEntryPointMoodView(characterdiary::DiaryEmotion emotion, QWidget* parent = nullptr);

    // The largest point frame of the emotion.
    QSizeF layoutSize() const;
    // One point's image frame (origin at the layout box's top-left) to box coordinates at `time`.
    static QTransform pointTransform(const DiaryEntryPointEffect& point, const DiaryHeroMotionTransform& motion);
    DiaryHeroMotionPlayer* player() const noexcept { return player_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    characterdiary::DiaryEmotion emotion_;
    DiaryHeroMotionPlayer* player_;
};

}  // namespace lumora::ui
