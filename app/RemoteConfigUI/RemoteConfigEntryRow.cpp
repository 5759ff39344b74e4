/*
 * Draws one row of the explorer's list and turns a left click on it into a callback. The
 * constructor takes over its `ConfigRow` and derives the dot, key text and badge from it once, so
 * a changed entry needs a new row. Painting adds just the override tint behind these children, and
 * the mouse handlers run the callback on release.
 */
#include "RemoteConfigUI/RemoteConfigEntryRow.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

#include "RemoteConfigUI/Badge.h"
#include "RemoteConfigUI/ElidedLabel.h"
#include "RemoteConfigUI/SystemSymbol.h"

namespace lumora::remoteconfigui {

namespace {

class StatusDot : public QWidget {
public:
    StatusDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};

}  // namespace

RemoteConfigEntryRow::RemoteConfigEntryRow(ConfigRow entry, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)) {
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);

    dot_ = new StatusDot(dotColor(), this);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);

    keyLabel_ = new ElidedLabel(QString::fromStdString(entry_.key), this);
    keyLabel_->setFont(TextStyle::body());
    layout->addWidget(keyLabel_, 1, Qt::AlignVCenter);
    layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));

    sourceBadge_ = new Badge(6, 2, this);
    // The length goes along with the pointer, so the text need not end in a null character.
    sourceBadge_->setBadge(QString::fromUtf8(toString(entry_.source).data(), static_cast<int>(toString(entry_.source).size())),
                           entry_.source == ConfigRowSource::remote ? SystemColor::blue() : SystemColor::gray());
    layout->addWidget(sourceBadge_, 0, Qt::AlignVCenter);
}

QColor RemoteConfigEntryRow::dotColor() const {
    // The empty case comes first because dereferencing an empty optional is undefined.
    if (!entry_.enabled) return SystemColor::gray();
    return *entry_.enabled ? SystemColor::green() : SystemColor::red();
}

QColor RemoteConfigEntryRow::tint() const {
    return entry_.isOverridden ? SystemColor::withOpacity(SystemColor::orange(), 0.18) : QColor(Qt::transparent);
}

void RemoteConfigEntryRow::paintEvent(QPaintEvent*) {
    if (!entry_.isOverridden) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, tint());
}

// Accepting the press keeps it from passing on to the parent, where the explorer would treat it as
// a click on empty space.
void RemoteConfigEntryRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

void RemoteConfigEntryRow::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Letting go outside the row abandons the click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) {
        // The handler may replace the list this row belongs to.
        std::function<void()> onClick = onClick_;
        onClick();
    }
}

}  // namespace lumora::remoteconfigui
