#pragma once

// The small views every settings pane is built from: a section header above
// a card whose rows (label left, control or value right) are parted by thin
// dividers, the standard row label, a toggle row, a value text, the capsule
// pill button, the sidebar's translucent backdrop and the selectable sidebar
// row. They keep no state of their own beyond what they draw; a toggle row's
// value belongs to its caller. Sizes are pixels, colours the palette's.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

#include "ConcurrencyKit/Token.h"
#include "CoreBase/StringTable.h"
#include "UIComponents/Animation.h"
#include "UIComponents/Binding.h"
#include "UIComponents/widgets/AnimationDriver.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace lumora::platform {
class ApplicationActivation;
}

namespace lumora::settings {

namespace rowkit {
// A plain-text label in `font` and `color`.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// The text as shown.
QString resolved(const core::LocalizedText& text);
// The module's text of `key`, as shown.
QString text(std::string_view key);
}  // namespace rowkit

// Title at the leading edge, 13 px secondary, then an optional trailing view.
class SettingsSectionHeader : public QWidget {
public:
    explicit SettingsSectionHeader(core::LocalizedText title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLabel* titleLabel() const noexcept { return title_; }

private:
    QLabel* title_;
};

// Rows stacked with no spacing on a rounded (12 px) translucent fill.
class SettingsCard : public QWidget {
public:
    explicit SettingsCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    void addDivider();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* rows_;
};

// Label, a flexible gap of at least 8 px, trailing part; 12 px spacing, 12/8
// px padding, at least 44 px tall.
class SettingsRow : public QWidget {
public:
    SettingsRow(QWidget* label, QWidget* trailing, QWidget* parent = nullptr);
    QWidget* label() const noexcept { return label_; }
    QWidget* trailing() const noexcept { return trailing_; }
    // Puts `trailing` in place of the current trailing part, which is deleted.
    void setTrailing(QWidget* trailing);

    static constexpr int minimumHeight = 44;
    static constexpr int minimumGap = 8;

private:
    QHBoxLayout* layout_;
    QWidget* label_;
    QWidget* trailing_;
};

// A 1 px line of the faint fill, inset 16 px on each side.
class SettingsDivider : public QWidget {
public:
    explicit SettingsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A symbol (13 px semibold, in an 18 px box) and a title, 8 px apart.
class SettingsRowLabel : public QWidget {
public:
    SettingsRowLabel(QString icon, core::LocalizedText title, QWidget* parent = nullptr);
    QLabel* titleLabel() const noexcept { return title_; }

private:
    QLabel* title_;
};

// A tinted symbol of the kit centred in a fixed box; clicks pass through.
class SettingsSymbol : public QWidget {
public:
    SettingsSymbol(QString name, qreal symbolSize, QSize box, QColor tint, QWidget* parent = nullptr);
    void setName(QString name);
    const QString& name() const noexcept { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal symbolSize_;
    QColor tint_;
};

// One line, 13 px medium secondary, shown verbatim and cut with an ellipsis.
class SettingsValueText : public QWidget {
public:
    explicit SettingsValueText(QString text, QWidget* parent = nullptr);
    // Another look: its own font, colour and place of the ellipsis.
    SettingsValueText(QString text, QFont font, QColor color, Qt::TextElideMode elide, QWidget* parent = nullptr);
    void setText(QString text);
    const QString& text() const noexcept { return text_; }
    // What is drawn in the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    Qt::TextElideMode elide_ = Qt::ElideRight;
};

// The look of a pill button: 13 px medium label in `foreground`, 13 px
// padding each side, a capsule of the faint fill under a 1 px hairline,
// everything at 70 % while pressed. The caller sets the height.
struct CapsulePillButtonStyle {
    QColor foreground;

    static QFont font();
    QSize sizeFor(const QString& title, int height) const;
    void paint(QPainter& painter, const QRectF& rect, const QString& title, bool pressed) const;
};

class CapsulePillButton : public QAbstractButton {
public:
    CapsulePillButton(CapsulePillButtonStyle style, QString title, QWidget* parent = nullptr);
    const CapsulePillButtonStyle& style() const noexcept { return style_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CapsulePillButtonStyle style_;
};

// A small switch drawing the binding's value; flipping it writes the binding.
class SettingsSwitch : public QAbstractButton {
public:
    explicit SettingsSwitch(uicomponents::Binding<bool> isOn, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    uicomponents::Binding<bool> isOn_;
};

// A row with a label and a switch bound to the caller's value. The switch is
// made afresh whenever the window starts or stops appearing active (the
// window's activation, read again when it changes and when the application
// becomes active), so state changed outside the application shows.
class SettingsToggleRow : public SettingsRow {
public:
    SettingsToggleRow(QString icon, core::LocalizedText title, uicomponents::Binding<bool> isOn, QWidget* parent = nullptr);
    ~SettingsToggleRow() override;

    // Follows `activation` on the main executor; none stops following it.
    void followActivation(std::shared_ptr<platform::ApplicationActivation> activation);
    // Reads `appearsActive` again and rebuilds the switch when it changed.
    void refreshAppearsActive();
    // What decides `appearsActive`; by default the window's activation.
    void setAppearsActiveReader(std::function<bool()> reader);

    SettingsSwitch* toggle() const;
    bool appearsActive() const noexcept { return appearsActive_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    uicomponents::Binding<bool> isOn_;
    std::function<bool()> reader_;
    bool appearsActive_ = false;
    concurrencykit::Token activationToken_;
};

// The translucent backdrop behind the settings sidebar (no live blur): the
// sidebar material with a hairline on its trailing edge. It holds the
// sidebar's rows, so it takes the mouse like any container.
class SidebarVisualEffect : public QWidget {
public:
    explicit SidebarVisualEffect(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A sidebar entry: a 16 px symbol in a 24 px frame, a 14 px medium title,
// at least 36 px tall; selection lays a capsule of the strong fill behind it,
// fading over 0.15 s. The whole capsule takes clicks.
class SettingsSidebarRow : public QAbstractButton {
public:
    SettingsSidebarRow(QString systemImage, QString title, bool isSelected, std::function<void()> action,
                       QWidget* parent = nullptr);
    ~SettingsSidebarRow() override;

    void setSelected(bool selected);
    bool isSelected() const noexcept { return selected_; }
    // The selection capsule's opacity as drawn now (0 … 1).
    double selectionOpacity() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString systemImage_;
    bool selected_;
    std::function<void()> action_;
    uicomponents::AnimatedValue selection_;
    uicomponents::AnimationDriver driver_{this};
};

// A menu on a borderless button: the value text (13 px medium, one line, cut
// at the end only when the row has no room for it) with the pop-up chevrons
// after it; a click opens the menu its filler builds at that moment.
class SettingsMenuButton : public QAbstractButton {
public:
    using Fill = std::function<void(QMenu&)>;

    SettingsMenuButton(QString text, QColor color, Fill fill, QWidget* parent = nullptr);
    ~SettingsMenuButton() override;

    void setValue(const QString& text);
    void setFill(Fill fill) { fill_ = std::move(fill); }
    const QColor& color() const noexcept { return color_; }
    // The menu as it would open now.
    std::unique_ptr<QMenu> makeMenu();
    // An entry showing `title` verbatim; only the chosen one carries the
    // checkmark symbol (no check boxes on the others).
    static QAction* addEntry(QMenu& menu, const QString& title, bool checked, std::function<void()> onChoose);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    Fill fill_;
};

}  // namespace lumora::settings
