/*
 * Draws and runs the shortcut controls of the settings: a pill showing a key combination, a field
 * that records or clears it, titled rows, a card of those rows and a note about the desktop. A
 * click on the pill toggles the field's recorder, and the clear button writes an empty binding.
 * Neither handler changes the face: the field subscribes to the shared bindings and to its
 * recorder, and each notification runs refresh(), which reads the state again and sets face,
 * outline, opacity and enabled state together. The pill measures and paints through the same
 * run-splitting helpers, so its size hint matches what it draws.
 */
#include "Settings/widgets/HotkeyRows.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyDisplay.h"
#include "Hotkeys/HotkeyRecorder.h"
#include "Settings/SettingsStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/Symbols.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::settings {

namespace uic = uicomponents;
using hotkeys::HotkeyID;
using ui::Color;
using ui::qColor;

namespace hotkeyrows {

constexpr qreal padding = 13;
constexpr int pillHeight = 28;
constexpr qreal cornerRadius = 8;
constexpr qreal fontSize = 13;

QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

// One run of the face: plain text, or a character drawn as a kit symbol.
struct Run {
    // The source text of the run. Symbol runs fill it too, but measuring and painting then use
    // only the symbol.
    QString text;
    std::optional<std::string_view> symbol;
};

// Splits by code point, so a character outside the basic plane stays whole instead of breaking
// into two surrogates. Neighbouring characters without a symbol merge into one run, while each
// symbol gets its own. If only the first of three characters has a symbol, the result is two runs:
// the symbol, then the other two as one text. Empty text gives no runs.
std::vector<Run> runs(const QString& text) {
    std::vector<Run> out;
    for (const uint character : text.toUcs4()) {
        const auto symbol = uic::symbolForCharacter(static_cast<char32_t>(character));
        const QString piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(&character), 1);
        if (symbol) {
            out.push_back({piece, symbol});
        } else if (!out.empty() && !out.back().symbol) {
            out.back().text += piece;
        } else {
            out.push_back({piece, std::nullopt});
        }
    }
    return out;
}

// A symbol takes a square as wide as the font size, 13, whatever the font's metrics say. Sizing
// and painting must both use this function, or the content drifts off centre.
qreal width(const Run& run, const QFontMetricsF& metrics) {
    return run.symbol ? fontSize : metrics.horizontalAdvance(run.text);
}

}  // namespace hotkeyrows

// MARK: Pill

HotkeyPill::HotkeyPill(QWidget* parent) : QAbstractButton(parent) {
    setFont(uic::systemFont(hotkeyrows::fontSize, QFont::Medium));
    setFixedHeight(hotkeyrows::pillHeight);
    // With a fixed policy the layout takes the width straight from sizeHint(), so the pill neither
    // stretches nor shrinks around its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HotkeyPill::setFace(QString text, QColor color, QColor outline, double opacity) {
    // Must be compared before the move below empties the parameter, which hides the method of the
    // same name.
    const bool resized = text != this->text();
    setText(std::move(text));
    color_ = color;
    outline_ = outline;
    opacity_ = opacity;
    // Only new text can change the width. A change of colour or opacity needs a repaint but no new
    // layout.
    if (resized) updateGeometry();
    update();
}

QSize HotkeyPill::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal content = 0;
    for (const auto& run : hotkeyrows::runs(text())) content += hotkeyrows::width(run, metrics);
    // Rounded up so that a fractional width is not cut. A symbol of 13 and a text of 20.4 make
    // 33.4, plus 26 of padding is 59.4, which gives 60.
    return QSize(static_cast<int>(std::ceil(content + 2 * hotkeyrows::padding)), hotkeyrows::pillHeight);
}

void HotkeyPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    QPainterPath shape;
    // The half-pixel inset puts the middle of the 1 px outline on pixel centres, keeping it sharp
    // and inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hotkeyrows::cornerRadius, hotkeyrows::cornerRadius);
    painter.fillPath(shape, qColor(Color::Fill::faint));
    painter.setPen(QPen(outline_, 1));
    painter.drawPath(shape);

    const QFontMetricsF metrics(font());
    const auto runs = hotkeyrows::runs(text());
    qreal content = 0;
    for (const auto& run : runs) content += hotkeyrows::width(run, metrics);
    // Centres the runs as one block. At width 60 with 33.4 of content, the first run starts at
    // 13.3.
    qreal x = (width() - content) / 2.0;
    painter.setFont(font());
    painter.setPen(color_);
    for (const auto& run : runs) {
        const qreal w = hotkeyrows::width(run, metrics);
        if (run.symbol) {
            const QRectF square(x, (height() - hotkeyrows::fontSize) / 2.0, hotkeyrows::fontSize, hotkeyrows::fontSize);
            // The symbol name is a string view, which need not end in a null, so its length is
            // passed along.
            uic::drawSymbol(painter, QString::fromUtf8(run.symbol->data(), static_cast<qsizetype>(run.symbol->size())), square,
                            color_);
        } else {
            // The extra pixel leaves room for rounding at the last glyph. The next run still
            // starts after w, so the spacing is unaffected.
            painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, run.text);
        }
        x += w;
    }
}

// MARK: Field

namespace hotkeyrows {

// The small round clear button.
class ClearButton : public QAbstractButton {
public:
    // An 18 px box that takes clicks, with a 14 px symbol inset by 2 on each side. The tooltip
    // doubles as the accessible name because the button has no text.
    explicit ClearButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        setToolTip(hotkeyrows::text("settings__controls__remove_shortcut"));
        setAccessibleName(toolTip());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.5);
        uic::drawSymbol(painter, QStringLiteral("xmark.circle.fill"), QRectF(2, 2, 14, 14), qColor(Color::Label::tertiary));
    }
};

}  // namespace hotkeyrows

HotkeyRecorderField::HotkeyRecorderField(HotkeyID id, std::shared_ptr<hotkeys::HotkeyBindings> bindings,
                                         std::shared_ptr<hotkeys::RecorderHost> host, QWidget* parent)
    : QWidget(parent), bindings_(std::move(bindings)) {
    // Passes the member bindings_, since the parameter of that name was already moved from in the
    // initialiser list.
    recorder_ = hotkeys::HotkeyRecorder::make(std::move(id), std::move(host), bindings_);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    pill_ = new HotkeyPill(this);
    pill_->setObjectName(QStringLiteral("hotkeyPill"));
    stack->addWidget(pill_, 0, Qt::AlignVCenter);
    clear_ = new hotkeyrows::ClearButton(this);
    clear_->setObjectName(QStringLiteral("clearShortcut"));
    stack->addWidget(clear_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    std::weak_ptr<hotkeys::HotkeyRecorder> weakRecorder = recorder_;
    // The weak pointer keeps the connection from owning the recorder, and the lock holds it alive
    // for the length of the toggle.
    connect(pill_, &QAbstractButton::clicked, this, [weakRecorder] {
        if (auto recorder = weakRecorder.lock()) recorder->toggleRecording();
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] { bindings_->setBinding(std::nullopt, recorder_->id()); });
    storedToken_ = bindings_->observeStored([this] { refresh(); });
    capturingToken_ = bindings_->observeCapturing([this] { refresh(); });
    desktopToken_ = bindings_->observeDesktop([this] { refresh(); });
    recordingObserver_ = recorder_->observers().add([this] { refresh(); });
    // Sets the first face, as the pill was created without text.
    refresh();
}

// Drops the observers before stopping the recorder, so that ending a recording here cannot call
// refresh() on a field being destroyed.
HotkeyRecorderField::~HotkeyRecorderField() {
    recorder_->observers().remove(recordingObserver_);
    storedToken_ = {};
    capturingToken_ = {};
    desktopToken_ = {};
    recorder_->stopRecording();
}

// Capturing is state of the shared bindings, while recording belongs to this field. The field is
// therefore dimmed when a capture runs that is not its own.
bool HotkeyRecorderField::isDimmed() const { return bindings_->isCapturing() && !recorder_->isRecording(); }

void HotkeyRecorderField::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the screen ends a recording without a change.
    recorder_->stopRecording();
}

void HotkeyRecorderField::refresh() {
    const auto binding = bindings_->binding(recorder_->id());
    const bool recording = recorder_->isRecording();
    const bool dimmed = isDimmed();
    QString face;
    QColor color;
    // Recording is tested first, so the prompt replaces an existing shortcut on the face until the
    // recording ends.
    if (recording) {
        face = hotkeyrows::text("settings__controls__recording");
        color = qColor(Color::Label::secondary);
    } else if (!binding) {
        face = hotkeyrows::text("settings__controls__add_shortcut");
        color = qColor(Color::Label::tertiary);
    } else {
        // What the desktop bound, where it binds the hotkeys.
        face = QString::fromStdString(bindings_->shownText(recorder_->id()));
        color = qColor(Color::Label::primary);
    }
    const QColor outline = recording ? QApplication::palette().color(QPalette::Highlight) : qColor(Color::Fill::subtle);
    pill_->setFace(face, color, outline, dimmed ? 0.4 : 1.0);
    // Shown only when there is something to clear, the id permits clearing and no recording is
    // running.
    clear_->setVisible(!recording && binding && recorder_->id().allowsClear);
    // Disabling the field also disables both child buttons, so a dimmed field takes no clicks.
    setEnabled(!dimmed);
    // The face and the clear button's visibility both affect the width, so the field is resized
    // last.
    adjustSize();
}

// MARK: Row and card

namespace hotkeyrows {

// The title alone, 13 regular in the primary label colour, as plain text.
QLabel* title(const core::LocalizedText& title) {
    auto* label = new QLabel(QString::fromStdString(title.resolved()));
    label->setTextFormat(Qt::PlainText);
    label->setFont(uic::systemFont(13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    label->setPalette(palette);
    return label;
}

}  // namespace hotkeyrows

HotkeyRow::HotkeyRow(HotkeyID id, core::LocalizedText title, std::shared_ptr<hotkeys::HotkeyBindings> bindings,
                     std::shared_ptr<hotkeys::RecorderHost> host, QWidget* parent)
    : SettingsRow(hotkeyrows::title(title), new HotkeyRecorderField(std::move(id), std::move(bindings), std::move(host)),
                  parent) {}

const std::vector<HotkeyRowEntry>& hotkeyRowEntries() {
    // Built on the first call and kept, so the returned reference stays valid. The order here is
    // the order of the rows in the card.
    static const std::vector<HotkeyRowEntry> entries{
        {HotkeyID::toggleComposer(), "settings__controls__push_to_talk"},
        {HotkeyID::captureScreenshot(), "settings__controls__capture_area"},
        {HotkeyID::viewModeScene(), "settings__controls__view_mode_scene"},
        {HotkeyID::viewModeTransparent(), "settings__controls__view_mode_overlay"},
        {HotkeyID::viewModePip(), "settings__controls__view_mode_portrait"},
        {HotkeyID::viewModeScreensaver(), "settings__controls__view_mode_screensaver"},
    };
    return entries;
}

SettingsCard* makeHotkeysCard(std::shared_ptr<hotkeys::HotkeyBindings> bindings, std::shared_ptr<hotkeys::RecorderHost> host,
                              QWidget* parent) {
    auto* card = new SettingsCard(parent);
    bool first = true;
    for (const auto& entry : hotkeyRowEntries()) {
        // Dividers go between rows only: six entries get five.
        if (!first) card->addDivider();
        first = false;
        // The shared pointers are copied for each row. Moving them would leave the second row with
        // null pointers.
        card->addRow(new HotkeyRow(entry.id, settingsText(entry.titleKey), bindings, host));
    }
    return card;
}

void styleAsNote(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setFont(uic::systemFont(12));
    label.setContentsMargins(12, 0, 12, 0);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, qColor(Color::Label::secondary));
    label.setPalette(palette);
}

HotkeyDesktopNote::HotkeyDesktopNote(std::shared_ptr<hotkeys::HotkeyBindings> bindings, QWidget* parent)
    : QLabel(parent), bindings_(std::move(bindings)) {
    setObjectName(QStringLiteral("hotkeyDesktopNote"));
    styleAsNote(*this);
    desktopToken_ = bindings_->observeDesktop([this] { refresh(); });
    refresh();
}

// Runs once at construction and again on each desktop notification. Without a notice the key stays
// null, so the label is emptied and hidden.
void HotkeyDesktopNote::refresh() {
    const char* key = nullptr;
    switch (bindings_->desktopNotice()) {
        case hotkeys::HotkeyBindings::DesktopNotice::none: break;
        case hotkeys::HotkeyBindings::DesktopNotice::noGlobalShortcuts:
            key = "settings__controls__no_desktop_shortcuts";
            break;
        case hotkeys::HotkeyBindings::DesktopNotice::modifierAloneRefused:
            key = "settings__controls__modifier_alone_refused";
            break;
    }
    setText(key ? hotkeyrows::text(key) : QString());
    setVisible(key != nullptr);
}

}  // namespace lumora::settings
