#pragma once

// The sliding pill picker: a row of option labels on a faint capsule track,
// the selected one under a bright pill. Labels are drawn twice, light on the
// track and dark clipped to the pill, so the colour change follows the pill's
// edge while it slides (0.2 s ease-in-out, a jump under reduce motion). The
// picker shows the selection it is given and reports every press, the
// selected option's too; a selection outside the options shows no pill.
//
// Each segment is a button (for presses and accessibility, "selected" when it
// is the selection) that draws nothing: the picker paints the whole row.

#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

namespace lumora::ui {

inline constexpr qreal kPillSegmentHeight = 28;
inline constexpr qreal kPillSegmentInset = 12;
inline constexpr qreal kPillTrackInset = 4;
inline constexpr double kPillSlideSeconds = 0.2;

// The picker over option positions; SlidingPillPicker<Option> maps values.
class PillPickerRow : public QWidget {
public:
    PillPickerRow(std::vector<QString> labels, std::optional<std::size_t> selection,
                  std::function<void(std::size_t)> onSelect, QWidget* parent = nullptr);
    ~PillPickerRow() override;

    void setSelection(std::optional<std::size_t> selection);
    std::optional<std::size_t> selection() const noexcept { return selection_; }
    // The segment's rectangle in the picker; the pill's now (none without a selection).
    QRectF segmentRect(std::size_t index) const;
    std::optional<QRectF> pillRect() const;
    bool isSliding() const;
    QWidget* segmentButton(std::size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutSegments();
    void drawLabels(QPainter& painter, const QColor& color) const;
    std::vector<QString> labels_;
    std::vector<qreal> widths_;
    std::vector<QWidget*> buttons_;
    std::optional<std::size_t> selection_;
    std::function<void(std::size_t)> onSelect_;
    uicomponents::AnimatedValue pillX_;
    uicomponents::AnimatedValue pillWidth_;
    uicomponents::AnimationDriver driver_{this};
};

template <typename Option>
class SlidingPillPicker : public PillPickerRow {
public:
    SlidingPillPicker(std::vector<Option> options, const Option& selection, std::function<void(const Option&)> onSelect,
                      const std::function<QString(const Option&)>& label, QWidget* parent = nullptr)
        : PillPickerRow(labelsOf(options, label), indexOf(options, selection),
                        [this](std::size_t index) {
                            if (onSelect_) onSelect_(options_.at(index));
                        },
                        parent),
          options_(std::move(options)),
          onSelect_(std::move(onSelect)) {}

    void setSelection(const Option& selection) { PillPickerRow::setSelection(indexOf(options_, selection)); }

private:
    static std::vector<QString> labelsOf(const std::vector<Option>& options, const std::function<QString(const Option&)>& label) {
        std::vector<QString> labels;
        for (const Option& option : options) labels.push_back(label(option));
        return labels;
    }
    // With the same value twice, the later segment is the one highlighted.
    static std::optional<std::size_t> indexOf(const std::vector<Option>& options, const Option& value) {
        const auto found = std::find(options.rbegin(), options.rend(), value);
        if (found == options.rend()) return std::nullopt;
        return static_cast<std::size_t>(options.rend() - found - 1);
    }
    std::vector<Option> options_;
    std::function<void(const Option&)> onSelect_;
};

}  // namespace lumora::ui
