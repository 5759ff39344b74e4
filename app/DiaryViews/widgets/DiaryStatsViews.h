#pragma once

// The diary header's statistics row (days together, and the streak flame
// when the diary knows a streak) and the streak flame itself: the flame on a
// dim red glow, the count and its caption, with an 8-second ember
// celebration when a count first shows or grows (none under reduce motion).
// Both widgets are taller than the row they lay out: `kOverhang` is the room
// above and below for the embers and the glow, and their owner places them
// so much higher.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QMargins>
#include <QWidget>

class QPainter;

#include "CharacterDiary/DiarySnapshot.h"
#include "DiaryViews/DiaryStreakFlame.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

class DiaryStreakFlameView final : public QWidget {
public:
    static constexpr double kSlotWidth = 30;
    static constexpr double kSlotHeight = 32;
    static constexpr double kFieldWidth = 40;
    static constexpr double kFieldHeight = 92;
    static constexpr double kFieldRise = 88.1;
    static constexpr double kGlowDiameter = 156;
    static constexpr QMargins kOverhang{63, 90, 0, 64};

    explicit DiaryStreakFlameView(std::int64_t streak, DiaryStreakFlameModel::Options options = {}, QWidget* parent = nullptr);
    ~DiaryStreakFlameView() override;

    void setStreak(std::int64_t streak) { model_.setStreak(streak); }
    const DiaryStreakFlameModel& model() const noexcept { return model_; }
    // The row's own width and height, without the overhang.
    QSizeF contentSize() const;
    // In widget coordinates: the flame's 30 × 32 slot and the ember field.
    QRectF slotRect() const;
    QRectF fieldRect() const;
    // One frame of the ember field whose top-left is `origin`, `elapsed` seconds into the run.
    static void paintEmbers(QPainter& painter, const std::vector<DiaryEmber>& embers, double elapsed, QPointF origin);
    // The count as shown (digits of the current locale).
    QString countText() const;
    bool isTicking() const noexcept { return token_.has_value(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void modelChanged();
    void refreshTicking();

    DiaryStreakFlameModel model_;
    std::optional<uicomponents::FrameTicker::Token> token_;
};

class DiaryStatsView final : public QWidget {
public:
    static constexpr QMargins kOverhang{0, DiaryStreakFlameView::kOverhang.top(), 0, DiaryStreakFlameView::kOverhang.bottom()};

    explicit DiaryStatsView(characterdiary::DiaryStats stats, DiaryStreakFlameModel::Options flameOptions = {},
                            QWidget* parent = nullptr);

    void setStats(characterdiary::DiaryStats stats);
    const characterdiary::DiaryStats& stats() const noexcept { return stats_; }
    DiaryStreakFlameView* flame() const noexcept { return flame_; }
    QString daysText() const;
    // In widget coordinates: the figure and the label.
    QRectF daysRect() const;
    QRectF labelRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeFlame();
    double rowHeight() const;

    characterdiary::DiaryStats stats_;
    DiaryStreakFlameModel::Options flameOptions_;
    DiaryStreakFlameView* flame_ = nullptr;
};

}  // namespace lumora::ui
