#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

#include "RemoteConfigUI/ConfigRow.h"

class QLabel;

namespace lumora::remoteconfigui {

class Badge;

// One key of the explorer's list: a dot for its resolved switch, the key, and
// a badge saying whether the remote source knows it; tinted orange when a
// local override is set. A click anywhere in the row runs `onClick`.
class RemoteConfigEntryRow : public QWidget {
public:
    explicit RemoteConfigEntryRow(ConfigRow entry, QWidget* parent = nullptr);

    const ConfigRow& entry() const noexcept { return entry_; }
    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

    // Green for an enabled key, red for a disabled one, gray when unknown.
    QColor dotColor() const;
    QLabel* keyLabel() const { return keyLabel_; }
    Badge* sourceBadge() const { return sourceBadge_; }
    // The tint behind the row: orange at 18 % when overridden, else transparent.
    QColor tint() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ConfigRow entry_;
    std::function<void()> onClick_;
    QWidget* dot_ = nullptr;
    QLabel* keyLabel_ = nullptr;
    Badge* sourceBadge_ = nullptr;
};

}  // namespace lumora::remoteconfigui
