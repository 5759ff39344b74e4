/*
 * Lays out and paints the settings controls with box layouts and QPainter, measuring text with the
 * font it is drawn in. Size hints and paint code use the same paddings, so a change to one needs
 * the same change in the other. Rows hold a label and a trailing widget in a layout, and replacing
 * the trailing part is how a toggle row gets a fresh switch. Values stay with the caller: the
 * switch goes through a binding, while the sidebar row and the menu button run callbacks and wait
 * for the caller to set their new state.
 */
#include "Settings/widgets/SettingsRowKit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "MainLoop/ApplicationActivation.h"
#include "Settings/SettingsStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/Materials.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::settings {

namespace uic = uicomponents;
namespace ck = concurrencykit;
using ui::Color;
using ui::qColor;

namespace rowkit {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Left on automatic detection, QLabel would render a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    // QLabel draws plain text in the WindowText role, so changing that role is enough to colour
    // it.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QString resolved(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

QString text(std::string_view key) { return resolved(settingsText(key)); }

// Follows the activation stream until cancelled; the row is reached through a guarded pointer.
ck::Task<void> followActivation(QPointer<SettingsToggleRow> row, ck::AsyncStream<platform::BecameActive> events) {
    // Ends when the stream yields nothing more. The parameters are taken by value, so the
    // coroutine keeps its own copies across suspensions; the row may be destroyed while it waits,
    // hence the check after each resume.
    while (co_await events.next()) {
        if (row) row->refreshAppearsActive();
    }
}

// The card's fill: a quinary-like translucent white with a hairline.
const QColor cardFill() { return qColor(Color::Fill::medium); }

}  // namespace rowkit

// MARK: Section header

SettingsSectionHeader::SettingsSectionHeader(core::LocalizedText title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    title_ = rowkit::label(rowkit::resolved(title), uic::systemFont(13), qColor(Color::Label::secondary), this);
    layout->addWidget(title_, 0, Qt::AlignVCenter);
    // Takes up the free width, which keeps the title at the left and pushes the trailing view to
    // the right edge.
    layout->addStretch(1);
    if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
}

// MARK: Card

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

// Adding to the layout makes the card the row's parent, and so its owner.
void SettingsCard::addRow(QWidget* row) { rows_->addWidget(row); }
void SettingsCard::addDivider() { rows_->addWidget(new SettingsDivider(this)); }

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A 1 px pen is centred on its path, so the half-pixel inset puts the hairline on whole pixels
    // inside the widget instead of clipping half of it at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, rowkit::cardFill());
    painter.setPen(QPen(qColor(Color::Fill::subtle), 1));
    painter.drawPath(shape);
}

// MARK: Row

SettingsRow::SettingsRow(QWidget* label, QWidget* trailing, QWidget* parent)
    : QWidget(parent), label_(label), trailing_(trailing) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(12, 8, 12, 8);
    layout_->setSpacing(12);
    if (label_) layout_->addWidget(label_, 0, Qt::AlignVCenter);
    // Added even when a part is null: it takes the spare width, and a trailing part added later
    // still lands to the right of it.
    layout_->addSpacerItem(new QSpacerItem(minimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing_) layout_->addWidget(trailing_, 0, Qt::AlignVCenter);
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// Must get a widget other than the current trailing part, because that one is scheduled for
// deletion; null leaves the place empty.
void SettingsRow::setTrailing(QWidget* trailing) {
    if (trailing_) {
        layout_->removeWidget(trailing_);
        // Deletion waits for the event loop, as the swap may be running inside a signal or event
        // handler of the old widget. Hiding it makes it vanish at once in the meantime.
        trailing_->deleteLater();
        trailing_->hide();
    }
    trailing_ = trailing;
    // The trailing part is the layout's last item, so appending puts the new one in the same
    // place.
    if (trailing_) layout_->addWidget(trailing_, 0, Qt::AlignVCenter);
}

// MARK: Divider

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // At a width of 300 the line runs from 16 to 284; at 32 or less the clamp gives it no width
    // and nothing shows.
    painter.fillRect(QRect(16, 0, std::max(0, width() - 32), 1), qColor(Color::Fill::faint));
}

// MARK: Row label

SettingsRowLabel::SettingsRowLabel(QString icon, core::LocalizedText title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SettingsSymbol(std::move(icon), 13, QSize(18, 18), qColor(Color::Label::primary), this), 0,
                      Qt::AlignVCenter);
    title_ = rowkit::label(rowkit::resolved(title), uic::systemFont(13), qColor(Color::Label::primary), this);
    layout->addWidget(title_, 0, Qt::AlignVCenter);
}

// MARK: Symbol

SettingsSymbol::SettingsSymbol(QString name, qreal symbolSize, QSize box, QColor tint, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), symbolSize_(symbolSize), tint_(tint) {
    setFixedSize(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsSymbol::setName(QString name) {
    if (name == name_) return;
    name_ = std::move(name);
    update();
}

void SettingsSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the symbol: 13 px in an 18 px box leaves 2.5 px on each side.
    const QRectF square((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0, symbolSize_, symbolSize_);
    uic::drawSymbol(painter, name_, square, tint_);
}

// MARK: Value text

SettingsValueText::SettingsValueText(QString text, QWidget* parent)
    : SettingsValueText(std::move(text), uic::systemFont(13, QFont::Medium), qColor(Color::Label::secondary), Qt::ElideRight,
                        parent) {}

SettingsValueText::SettingsValueText(QString text, QFont font, QColor color, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(color), elide_(elide) {
    // Measuring, eliding and painting all read font(), so setting it once here keeps them in step.
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SettingsValueText::setText(QString text) {
    if (text == text_) return;
    text_ = std::move(text);
    // The size hint depends on the text, so the layout has to ask for it again; repainting alone
    // would keep the old width.
    updateGeometry();
    update();
}

QString SettingsValueText::shownText() const {
    return QFontMetricsF(font()).elidedText(text_, elide_, width());
}

QSize SettingsValueText::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, since a hint cut from 57.3 to 57 would make the text too wide for its own
    // natural size and bring in the ellipsis.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height())));
}

QSize SettingsValueText::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    // One ellipsis is the narrowest useful width, which lets a layout shrink a long value instead
    // of widening the row.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))),
                 static_cast<int>(std::ceil(metrics.height())));
}

void SettingsValueText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// MARK: Capsule pill

QFont CapsulePillButtonStyle::font() { return uic::systemFont(13, QFont::Medium); }

QSize CapsulePillButtonStyle::sizeFor(const QString& title, int height) const {
    const QFontMetricsF metrics(font());
    // The 26 is the 13 px padding on both sides that paint leaves free: a title 40.2 px wide gives
    // 41 + 26 = 67.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(title))) + 26, height);
}

void CapsulePillButtonStyle::paint(QPainter& painter, const QRectF& rect, const QString& title, bool pressed) const {
    // Opacity, pen and font are changed below; saving and restoring keeps them from leaking into
    // what the caller paints next with the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The pressed dimming covers the fill and the border too.
    painter.setOpacity(pressed ? 0.7 : 1.0);
    const QRectF capsule = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends full semicircles: a 28 px button has a 27 px capsule and a
    // radius of 13.5.
    const qreal radius = capsule.height() / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, qColor(Color::Fill::faint));
    painter.setPen(QPen(qColor(Color::Fill::subtle), 1));
    painter.drawPath(shape);
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(rect.adjusted(13, 0, -13, 0), Qt::AlignCenter | Qt::TextSingleLine, title);
    painter.restore();
}

CapsulePillButton::CapsulePillButton(CapsulePillButtonStyle style, QString title, QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)) {
    setText(std::move(title));
    setFont(CapsulePillButtonStyle::font());
    setCursor(Qt::PointingHandCursor);
    // Never narrower than its label; the caller's height wins.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize CapsulePillButton::sizeHint() const { return style_.sizeFor(text(), std::max(height(), 28)); }
// Height 0 sets no lower limit, so a caller may choose a low button, while the width still holds
// the whole title.
QSize CapsulePillButton::minimumSizeHint() const { return style_.sizeFor(text(), 0); }

void CapsulePillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, QRectF(rect()), text(), isDown());
}

// MARK: Switch

SettingsSwitch::SettingsSwitch(uic::Binding<bool> isOn, QWidget* parent) : QAbstractButton(parent), isOn_(std::move(isOn)) {
    setCheckable(true);
    setChecked(isOn_.get());
    // Its label is a single space: nothing to read but the state.
    setText(QStringLiteral(" "));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

QSize SettingsSwitch::sizeHint() const { return QSize(32, 18); }

// QAbstractButton calls this on a click in place of its own toggling. The new value is the
// opposite of the binding's, not of the drawn state: if the value turned true elsewhere while the
// switch still shows off, a click writes false.
void SettingsSwitch::nextCheckState() {
    const bool next = !isOn_.get();
    isOn_.set(next);
    // Reads the binding back instead of trusting next, so a setter that refuses the change leaves
    // the switch showing the real value.
    setChecked(isOn_.get());
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(track, track.height() / 2.0, track.height() / 2.0);
    painter.fillPath(shape, on ? qColor(Color::Accent::green) : qColor(Color::Fill::strong));
    painter.setPen(QPen(qColor(Color::Fill::subtle), 1));
    painter.drawPath(shape);
    const qreal knob = track.height() - 4;
    // In the 32 by 18 switch the track spans 0.5 to 31.5 and is 17 px high, so the knob is 13 px
    // wide and starts at 16.5 when on and 2.5 when off, 2 px from the track's edge either way.
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// MARK: Toggle row

SettingsToggleRow::SettingsToggleRow(QString icon, core::LocalizedText title, uic::Binding<bool> isOn, QWidget* parent)
    : SettingsRow(new SettingsRowLabel(std::move(icon), std::move(title)), new SettingsSwitch(isOn), parent),
      isOn_(std::move(isOn)),
      reader_([this] { return isActiveWindow(); }) {
    // The starting point that refreshAppearsActive compares with; the switch built above has just
    // read the binding.
    appearsActive_ = reader_();
    // The switch's own text is a single space, so the row's title serves as its name for assistive
    // tools.
    toggle()->setAccessibleName(static_cast<SettingsRowLabel*>(label())->titleLabel()->text());
}

SettingsToggleRow::~SettingsToggleRow() = default;

// The cast is unchecked and relies on the trailing part being a SettingsSwitch, so setTrailing
// must not give this row another kind of widget.
SettingsSwitch* SettingsToggleRow::toggle() const { return static_cast<SettingsSwitch*>(trailing()); }

// Takes effect at once, rebuilding the switch if the new reader's answer differs; an empty reader
// falls back to the window's activation.
void SettingsToggleRow::setAppearsActiveReader(std::function<bool()> reader) {
    reader_ = std::move(reader);
    refreshAppearsActive();
}

void SettingsToggleRow::refreshAppearsActive() {
    const bool active = reader_ ? reader_() : isActiveWindow();
    // Both the window's event and the application's activation stream lead here, so the second of
    // two reports of the same state stops at this line.
    if (active == appearsActive_) return;
    appearsActive_ = active;
    // A new switch reads the value afresh.
    const QString name = toggle()->accessibleName();
    setTrailing(new SettingsSwitch(isOn_));
    // toggle() now returns the new switch, which has no name of its own; that is why the name was
    // read before the swap.
    toggle()->setAccessibleName(name);
}

void SettingsToggleRow::followActivation(std::shared_ptr<platform::ApplicationActivation> activation) {
    // Done before the null check, so passing null stops the current following and passing another
    // activation replaces it rather than adding a second follower.
    activationToken_.release();
    if (!activation) return;
    auto handle = ck::spawn(ck::mainExecutor(), rowkit::followActivation(QPointer<SettingsToggleRow>(this), activation->becameActive()),
                            {.name = "SettingsToggleRow.activation"});
    // Holds a copy of the handle, so releasing the token cancels the task.
    activationToken_ = ck::Token([handle] { handle.cancel(); });
}

void SettingsToggleRow::changeEvent(QEvent* event) {
    SettingsRow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) refreshAppearsActive();
}

// MARK: Sidebar

SidebarVisualEffect::SidebarVisualEffect(QWidget* parent) : QWidget(parent) {}

void SidebarVisualEffect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    uic::fillMaterial(painter, shape, uic::Material::sidebar);
    // Drawn after the material so that it stays visible, on the last pixel column: x = 199 at a
    // width of 200.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), qColor(Color::Fill::subtle));
}

SettingsSidebarRow::SettingsSidebarRow(QString systemImage, QString title, bool isSelected, std::function<void()> action,
                                       QWidget* parent)
    : QAbstractButton(parent),
      systemImage_(std::move(systemImage)),
      selected_(isSelected),
      action_(std::move(action)),
      selection_(isSelected ? 1.0 : 0.0) {
    // The selection value above starts at its end point, so a row created selected shows its
    // capsule at once, without a fade.
    setText(std::move(title));
    setFont(uic::systemFont(14, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A click only runs the action and leaves selected_ alone; the caller moves the highlight with
    // setSelected.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

SettingsSidebarRow::~SettingsSidebarRow() = default;

void SettingsSidebarRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // isSelected() already gives the new state here, while the drawn opacity follows over the
    // animation's 0.15 s.
    selection_.animateTo(selected ? 1.0 : 0.0, uic::Curve::easeInOut(0.15), driver_.now());
    // The driver is told through this predicate whether the fade still needs frames.
    driver_.run([this](auto now) { return selection_.isAnimating(now); });
    update();
}

double SettingsSidebarRow::selectionOpacity() const { return std::clamp(selection_.value(driver_.now()), 0.0, 1.0); }

QSize SettingsSidebarRow::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Left padding, symbol frame, gap, title and right padding: a title 80 px wide gives 134.
    return QSize(12 + 24 + 6 + static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 12, 36);
}

// Leaves out the title and its gap, so a narrow sidebar can shrink the row to 48 px, just the
// symbol and its padding.
QSize SettingsSidebarRow::minimumSizeHint() const { return QSize(12 + 24 + 12, 36); }

// Tests against the shape that paintEvent fills, so the corners outside it take no clicks. In a 36
// px high row the radius is 18, and the point (1, 1) lies about 24 px from the corner's centre,
// hence outside.
bool SettingsSidebarRow::hitButton(const QPoint& position) const {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(QPointF(position));
}

void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const double opacity = selectionOpacity(); opacity > 0) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        QColor fill = qColor(Color::Fill::strong);
        // Multiplies the palette colour's own alpha instead of replacing it, so a translucent fill
        // stays translucent at full selection.
        fill.setAlphaF(fill.alphaF() * opacity);
        painter.fillPath(capsule, fill);
    }
    const QColor ink = qColor(Color::Label::primary);
    const QRectF frame(12, (height() - 24) / 2.0, 24, 24);
    // The 4 px inset turns the 24 px frame into the 16 px symbol.
    uic::drawSymbol(painter, systemImage_, frame.adjusted(4, 4, -4, -4), ink);
    painter.setPen(ink);
    painter.setFont(font());
    // The title starts at 42, the same sum as in sizeHint, and keeps 12 px free on the right.
    painter.drawText(QRectF(12 + 24 + 6, 0, width() - (12 + 24 + 6) - 12, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

// MARK: Menu button

namespace rowkitmenu {

// The pop-up chevrons after the value.
constexpr int indicatorGap = 4;
// sizeHint adds this width and the gap, and paintEvent takes them off again; the chevron offsets
// there are drawn for 8 px.
constexpr int indicatorWidth = 8;

}  // namespace rowkitmenu

SettingsMenuButton::SettingsMenuButton(QString text, QColor color, Fill fill, QWidget* parent)
    : QAbstractButton(parent), color_(std::move(color)), fill_(std::move(fill)) {
    setFont(uic::systemFont(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // The value keeps its natural width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setText(std::move(text));
    connect(this, &QAbstractButton::clicked, this, [this] {
        auto menu = makeMenu();
        // Opens at the button's bottom left corner and blocks until the menu closes; the
        // unique_ptr then deletes the menu with its entries.
        menu->exec(mapToGlobal(QPoint(0, height())));
    });
}

SettingsMenuButton::~SettingsMenuButton() = default;

// Choosing an entry does not change the shown text by itself, so the caller passes the new value
// here.
void SettingsMenuButton::setValue(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    updateGeometry();
    update();
}

// Runs the filler anew for each menu, so entries and checkmark follow the state at that moment.
// The menu has no parent and belongs to whoever receives it; with no filler it is empty.
std::unique_ptr<QMenu> SettingsMenuButton::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    if (fill_) fill_(*menu);
    return menu;
}

QAction* SettingsMenuButton::addEntry(QMenu& menu, const QString& title, bool checked, std::function<void()> onChoose) {
    QAction* action = menu.addAction(title);
    if (checked) action->setIcon(uic::symbolIcon(QStringLiteral("checkmark"), menu.palette().color(QPalette::Text)));
    // Some platforms and application settings hide menu icons, which would lose the checkmark.
    action->setIconVisibleInMenu(true);
    // The action is also the connection's context, so the callback is dropped when the menu
    // deletes its entries.
    QObject::connect(action, &QAction::triggered, action, [onChoose = std::move(onChoose)] {
        if (onChoose) onChoose();
    });
    return action;
}

QSize SettingsMenuButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(text())));
    // A value 50 px wide gives 50 + 4 + 8 = 62; the height is at least 22 and grows with a taller
    // font.
    return QSize(textWidth + rowkitmenu::indicatorGap + rowkitmenu::indicatorWidth,
                 std::max(22, static_cast<int>(std::ceil(metrics.height()))));
}

// Equal to the natural size, so a layout that respects minimum sizes does not cut the value.
QSize SettingsMenuButton::minimumSizeHint() const { return sizeHint(); }

void SettingsMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.7);
    painter.setFont(font());
    painter.setPen(color_);
    const int textWidth = width() - rowkitmenu::indicatorGap - rowkitmenu::indicatorWidth;
    // Shortens the value only when the button is given less than its natural width, and leaves the
    // chevrons their room.
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textWidth);
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // Up-and-down chevrons, as a pop-up button draws them.
    const qreal x = textWidth + rowkitmenu::indicatorGap;
    const qreal mid = height() / 2.0;
    QPainterPath chevrons;
    // Each chevron spans x + 1 to x + 7, so the 1.5 px round pen stays inside the 8 px indicator.
    // At a height of 22 the middle is 11: the upper one peaks at 6 and the lower one at 16.
    chevrons.moveTo(x + 1, mid - 2);
    chevrons.lineTo(x + 4, mid - 5);
    chevrons.lineTo(x + 7, mid - 2);
    chevrons.moveTo(x + 1, mid + 2);
    chevrons.lineTo(x + 4, mid + 5);
    chevrons.lineTo(x + 7, mid + 2);
    painter.setPen(QPen(color_, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevrons);
}

}  // namespace lumora::settings
