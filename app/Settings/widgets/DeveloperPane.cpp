/*
 * Shows one developer page at a time, chosen by the view model's route: a root list, the remote
 * configuration explorer, the configuration overrides or the saved user defaults. Navigation
 * buttons only set the route; the pane observes the view model and swaps the page in showRoute().
 * The overrides page follows its store through an observer and updates its rows in place where it
 * can, while the user defaults page rereads on show and on request and builds its rows anew.
 * Clicks often lead to the removal of the widget that sent them, so pages and rows are deleted
 * later, once control is back in the event loop.
 */
#include "Settings/widgets/DeveloperPane.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "Core/Analytics/AnalyticsScreens.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "RemoteConfigUI/RemoteConfigExplorer.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/ClampedText.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::settings {

namespace uic = uicomponents;
using ui::Color;
using ui::qColor;

namespace devpane {

// The size is in pixels, not points, so the text does not scale with the screen's font resolution.
QFont monospaced(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

// A 0.5 pt hairline of the stroke colour across the full width.
QWidget* separator() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain widget paints no background of its own. This flag makes it fill itself with the
    // palette's Window colour set below, and that fill is the whole line.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, qColor(Color::Fill::subtle));
    line->setPalette(palette);
    return line;
}

// The layout belongs to the owner, which must not have one yet. Margins are set even when they are
// zero, because Qt otherwise takes them from the style.
QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// The system accent colour stands for an edited value.
QColor accent() { return qColor(Color::Accent::lime); }

}  // namespace devpane

// MARK: Small controls

ExplorerCard::ExplorerCard(QWidget* parent) : QWidget(parent) {}

// Paints only the rounded background; child widgets are drawn over it afterwards. The corners
// outside the shape stay unpainted and show what lies behind the card.
void ExplorerCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, qColor(Color::Fill::medium));
}

PlainTextButton::PlainTextButton(QString text, int pixelSize, QWidget* parent) : QAbstractButton(parent) {
    setText(std::move(text));
    setFont(uic::systemFont(pixelSize));
    setCursor(Qt::PointingHandCursor);
    // The button takes the full width offered, so a click to the right of the short, left-aligned
    // text counts too.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PlainTextButton::setColor(QColor color) {
    color_ = color;
    // The colour is a member of its own and not part of the palette, so Qt does not notice the
    // change and the repaint has to be asked for.
    update();
}

// At least 32 px high to give a comfortable target: a font 16 px high still gives 32, one 40 px
// high gives 40.
QSize PlainTextButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()), std::max(32, fontMetrics().height())}; }

void PlainTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

SymbolButton::SymbolButton(QString symbol, qreal symbolSize, QSize box, QColor tint, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), symbolSize_(symbolSize), box_(box), tint_(tint) {
    // The box is the area that takes clicks; the symbol is drawn smaller inside it, at
    // symbolSize_.
    setFixedSize(box);
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (circle_) {
        QColor fill(255, 255, 255);
        // White at 12 % opacity, raised to 20 % while the button is held down, which is the
        // circle's only pressed feedback.
        fill.setAlphaF(isDown() ? 0.2 : 0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
    }
    // Centres the symbol in the box. A 13 px symbol in a 24 x 32 box starts at x = (24 - 13) / 2 =
    // 5.5 and y = (32 - 13) / 2 = 9.5.
    const QRectF square((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0, symbolSize_, symbolSize_);
    uic::drawSymbol(painter, symbol_, square, tint_);
    if (slashed_) {
        // A plain stroke: a gap cut in the background colour would show over a translucent card.
        painter.setPen(QPen(tint_, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Runs from the lower left to the upper right, each end drawn in by one pixel so that the
        // round caps stay close to the symbol's square.
        painter.drawLine(square.bottomLeft() + QPointF(1, -1), square.topRight() + QPointF(-1, 1));
    }
}

void SymbolButton::setSlashed(bool slashed) {
    slashed_ = slashed;
    update();
}

SymbolButton* circleBackButton(std::function<void()> action, QWidget* parent) {
    auto* button = new SymbolButton(QStringLiteral("chevron.left"), 13, QSize(28, 28), qColor(Color::Label::primary), parent);
    // Set before the button is first painted, so no update() is needed.
    button->circle_ = true;
    button->setAccessibleName(QStringLiteral("Back"));
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        std::function<void()> back = action;  // going back may destroy the button
        back();
    });
    return button;
}

// MARK: Override row

AppConfigOverrideRowView::AppConfigOverrideRowView(AppConfigOverrideRow row, AppConfigOverrideExplorer& explorer,
                                                   QWidget* parent)
    : QWidget(parent), row_(std::move(row)), explorer_(explorer) {
    setMinimumHeight(32);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Long keys lose their middle, which keeps both the start and the end readable.
    auto* key = new SettingsValueText(QString::fromStdString(row_.key), uic::systemFont(13), qColor(Color::Label::primary),
                                      Qt::ElideMiddle);
    key->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(key, 0, Qt::AlignVCenter);

    // Made before the field's first text, so a secret is never set in the clear.
    if (isSecretConfigKey(row_.key)) {
        reveal_ = new SymbolButton(QStringLiteral("eye"), 13, QSize(24, 32), qColor(Color::Label::secondary));
        reveal_->setCheckable(true);
    }
    field_ = new QLineEdit;
    field_->setAccessibleName(QString::fromStdString(row_.key));
    showValue();
    field_->setFrame(false);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFont(devpane::monospaced(13));
    field_->setMaximumWidth(240);
    field_->setMinimumWidth(80);
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, qColor(Color::Label::primary));
    field_->setPalette(palette);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    layout->addWidget(field_, 1, Qt::AlignVCenter);
    // Return is the only way to store an edit. Leaving the field keeps the typed text on screen
    // but commits nothing.
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });

    if (reveal_) {
        layout->addWidget(reveal_, 0, Qt::AlignVCenter);
        connect(reveal_, &QAbstractButton::toggled, this, [this](bool on) { setRevealed(on); });
        // Input methods must not learn a typed secret.
        field_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        // A new checkable button starts unchecked and sends no toggled signal for that, so the
        // first slash state and accessible name are set by hand.
        setRevealed(false);
    }

    badge_ = rowkit::label({}, uic::systemFont(10, QFont::DemiBold), qColor(Color::Label::tertiary));
    layout->addWidget(badge_, 0, Qt::AlignVCenter);
    reset_ = new SymbolButton(QStringLiteral("arrow.uturn.backward"), 13, QSize(24, 32), qColor(Color::Label::secondary));
    reset_->setAccessibleName(QStringLiteral("Reset ") + QString::fromStdString(row_.key));
    layout->addWidget(reset_, 0, Qt::AlignVCenter);
    // The row does not change its own field here. The page observes the store and passes the new
    // value down through update().
    connect(reset_, &QAbstractButton::clicked, this, [this] { explorer_.reset(row_.key); });
    showState();
}

// Call only on rows with a reveal button, since reveal_ is used without a check. Every later
// change arrives through the button's toggled signal, which keeps its checked state and revealed_
// in agreement.
void AppConfigOverrideRowView::setRevealed(bool revealed) {
    revealed_ = revealed;
    reveal_->setSlashed(revealed);
    const QString action = revealed ? QStringLiteral("Hide value") : QStringLiteral("Show value");
    reveal_->setAccessibleName(action);
    // Masking again drops an edit not yet returned.
    showValue();
}

void AppConfigOverrideRowView::hideEvent(QHideEvent* event) {
    // Goes through the button rather than setRevealed(): unchecking it sends toggled, which masks
    // the value. A secret is thus covered again whenever its row goes off screen, for instance on
    // a change of page.
    if (reveal_ && revealed_) reveal_->setChecked(false);
    QWidget::hideEvent(event);
}

void AppConfigOverrideRowView::submit() {
    // The dots are never a value to store.
    if (isMasked()) return;
    const std::string typed = field_->text().toStdString();
    // Only a rejected value is replaced, by the last known one. With other results the typed text
    // stays as it is.
    if (explorer_.commit(row_, typed) == AppConfigOverrideExplorer::Commit::rejected) showValue();
}

// The field is rewritten only when its value differs, so a refresh caused by another row leaves a
// half-typed edit alone: while key A is being typed in, resetting key B reaches A with an equal
// value and A's field keeps its text. The badge is renewed regardless, as an override may come or
// go without changing the value.
void AppConfigOverrideRowView::update(const AppConfigOverrideRow& row) {
    // Must be compared before row_ is replaced on the next line; afterwards both sides would be
    // equal.
    const bool valueChanged = row.value != row_.value;
    row_ = row;
    if (valueChanged) showValue();
    showState();
}

void AppConfigOverrideRowView::showValue() {
    const bool masked = isMasked();
    field_->setReadOnly(masked);
    // A masked field takes no focus, by mouse or keyboard, so the placeholder dots cannot be
    // edited as if they were the value.
    field_->setFocusPolicy(masked ? Qt::NoFocus : Qt::StrongFocus);
    // setText also clears the field's undo history, so nothing brings a hidden value back.
    field_->setText(QString::fromStdString(masked ? std::string(maskedConfigValue) : row_.value));
    // A long value shows its beginning.
    field_->setCursorPosition(0);
}

void AppConfigOverrideRowView::showState() {
    badge_->setText(row_.isOverridden ? QStringLiteral("Edited") : QStringLiteral("Default"));
    QPalette palette = badge_->palette();
    palette.setColor(QPalette::WindowText, row_.isOverridden ? devpane::accent() : qColor(Color::Label::tertiary));
    badge_->setPalette(palette);
    // A hidden button takes no room in the layout, so on rows with the default value the field and
    // the badge move towards the right edge.
    reset_->setVisible(row_.isOverridden);
}

// MARK: Overrides page

AppConfigOverrideExplorerView::AppConfigOverrideExplorerView(std::shared_ptr<core::AppConfigOverrideStore> store,
                                                             QWidget* parent)
    : QWidget(parent), explorer_(std::move(store)) {
    auto* layout = devpane::column(this, 16);

    auto* header = new ExplorerCard;
    auto* headerColumn = devpane::column(header, 8, QMargins(14, 8, 14, 8));
    auto* note = rowkit::label(QStringLiteral("Changes apply on next launch."), uic::systemFont(12), qColor(Color::Label::secondary));
    note->setMinimumHeight(32);
    headerColumn->addWidget(note);
    headerColumn->addWidget(devpane::separator());
    resetAll_ = new PlainTextButton(QStringLiteral("Reset All"), 13);
    headerColumn->addWidget(resetAll_);
    connect(resetAll_, &QAbstractButton::clicked, this, [this] { explorer_.resetAll(); });
    layout->addWidget(header);

    empty_ = rowkit::label(QStringLiteral("No configurable Info.plist values."), uic::systemFont(13), qColor(Color::Label::secondary));
    empty_->setAlignment(Qt::AlignHCenter);
    empty_->setContentsMargins(0, 16, 0, 0);
    layout->addWidget(empty_);

    section_ = new QWidget;
    auto* sectionColumn = devpane::column(section_, 8);
    auto* title = rowkit::label(QStringLiteral("Environment"), uic::systemFont(12, QFont::DemiBold), qColor(Color::Label::secondary));
    title->setContentsMargins(4, 0, 4, 0);
    sectionColumn->addWidget(title);
    auto* card = new ExplorerCard;
    rowsLayout_ = devpane::column(card, 8, QMargins(14, 8, 14, 8));
    sectionColumn->addWidget(card);
    layout->addWidget(section_);
    layout->addStretch(1);

    // Registered once all widgets exist, because refresh() touches the rows' layout, the empty
    // note, the section and the reset button.
    observer_ = explorer_.store()->addObserver([this] { refresh(); });
    refresh();
}

AppConfigOverrideExplorerView::~AppConfigOverrideExplorerView() { explorer_.store()->removeObserver(observer_); }

// Brings the page in line with the store. Rows survive as long as the keys and their order are the
// same, which preserves focus, edits and revealed values; any other change builds the list anew.
void AppConfigOverrideExplorerView::refresh() {
    const std::vector<AppConfigOverrideRow> rows = explorer_.rows();
    // The sizes are compared first, so the loop never reads past the end of rows_. Shown keys A, B
    // against new keys A, B are updated in place; B, A or A alone cause a rebuild.
    bool sameKeys = rows.size() == rows_.size();
    for (std::size_t i = 0; sameKeys && i < rows.size(); ++i) sameKeys = rows[i].key == rows_[i]->row().key;
    if (sameKeys) {
        for (std::size_t i = 0; i < rows.size(); ++i) rows_[i]->update(rows[i]);
    } else {
        // takeAt() hands over the layout item but does not delete its widget, so both are disposed
        // of. The widget goes later because the refresh may have been set off by a signal of one
        // of these rows, such as its reset button.
        while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        rows_.clear();
        for (const auto& row : rows) {
            QWidget* separator = nullptr;
            // Lines stand between rows only: three rows get two. The first row is given a null
            // separator.
            if (!rows_.empty()) {
                separator = devpane::separator();
                rowsLayout_->addWidget(separator);
            }
            auto* view = new AppConfigOverrideRowView(row, explorer_);
            view->setSeparator(separator);
            rowsLayout_->addWidget(view);
            rows_.push_back(view);
        }
    }
    empty_->setVisible(rows.empty());
    section_->setVisible(!rows.empty());
    // Covers overrides as a whole: without one, the button is both disabled and drawn in the faint
    // colour, because PlainTextButton's painting does not look at the enabled state.
    const bool any = explorer_.hasOverrides();
    resetAll_->setEnabled(any);
    resetAll_->setColor(any ? qColor(Color::Accent::red) : qColor(Color::Label::tertiary));
}

// MARK: Clamped label

ClampedLabel::ClampedLabel(QString text, int maxLines, QWidget* parent)
    : QLabel(parent), full_(std::move(text)), maxLines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored lets the layout make the label narrower than its text, which is then clamped instead
    // of widening the page.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setText(full_);
}

// Asks for no width of its own and for the height the text needs at the present width.
QSize ClampedLabel::sizeHint() const { return {0, heightForWidth(width())}; }
QSize ClampedLabel::minimumSizeHint() const { return {0, heightForWidth(width())}; }

// Measures the full text, not the shown one. Empty text still takes one line, a width of 0 before
// the first layout is treated as 1, and fractions round up, so 26.4 becomes 27 and the last line
// is not cut.
int ClampedLabel::heightForWidth(int width) const {
    if (full_.isEmpty()) return fontMetrics().height();
    const uic::ClampedText clamped = uic::clampText(full_, font(), std::max(1, width), maxLines_);
    return static_cast<int>(std::ceil(clamped.height()));
}

// Clamps from full_ each time, so text lost in a narrow window returns when it widens. The text is
// set only if it differs, since setting it asks for a new layout, which could resize the label
// again.
void ClampedLabel::resizeEvent(QResizeEvent* event) {
    const uic::ClampedText clamped = uic::clampText(full_, font(), std::max(1, width()), maxLines_);
    const QString shown = clamped.lines.join(QLatin1Char('\n'));
    if (shown != text()) setText(shown);
    QLabel::resizeEvent(event);
}

// MARK: User defaults page

UserDefaultsExplorerView::UserDefaultsExplorerView(std::shared_ptr<platform::UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), explorer_(std::move(defaults)) {
    auto* layout = devpane::column(this, 12);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search keys"));
    search_->setAccessibleName(QStringLiteral("Search keys"));
    search_->setClearButtonEnabled(false);
    header->addWidget(search_, 1);
    refresh_ = new QPushButton(QStringLiteral("Refresh"));
    header->addWidget(refresh_);
    layout->addLayout(header);
    // Typing filters the keys the explorer already holds and redraws the list at each change;
    // rereading is left to reload().
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        explorer_.setSearch(text.toStdString());
        rebuildRows();
    });
    connect(refresh_, &QPushButton::clicked, this, [this] { reload(); });

    layout->addWidget(rowkit::label(QStringLiteral("Reset removes the saved value. Some changes require restarting the app."),
                                    uic::systemFont(12), qColor(Color::Label::secondary)));
    empty_ = rowkit::label(QStringLiteral("No saved values found."), uic::systemFont(13), qColor(Color::Label::secondary));
    layout->addWidget(empty_);
    auto* rows = new QWidget;
    rowsLayout_ = devpane::column(rows, 12);
    layout->addWidget(rows);
    layout->addStretch(1);
    rebuildRows();
}

// Other parts of the app may save values while the page is hidden, so each showing starts with a
// fresh read.
void UserDefaultsExplorerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void UserDefaultsExplorerView::reload() {
    explorer_.reload();
    rebuildRows();
}

// Throws the list away and builds it from the filtered keys. The old cards are deleted later
// because a card's own Reset button can be the caller; rows_ is emptied at once so that nobody
// reaches them through it.
void UserDefaultsExplorerView::rebuildRows() {
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    rows_.clear();
    const std::vector<std::string> keys = explorer_.filteredKeys();
    empty_->setVisible(keys.empty());
    for (const std::string& key : keys) {
        auto* card = new ExplorerCard;
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        const QString shownKey = QString::fromStdString(key);
        auto* keyLabel = rowkit::label(shownKey, uic::systemFont(13), qColor(Color::Label::primary));
        keyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // As with the value below, a long key must not set the width of the page.
        keyLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(keyLabel);
        // At most two lines of the value are shown. The font may be set after construction because
        // the label measures with its current font each time.
        auto* value = new ClampedLabel(QString::fromStdString(explorer_.description(key)), 2);
        value->setFont(devpane::monospaced(11));
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, qColor(Color::Label::secondary));
        value->setPalette(palette);
        texts->addWidget(value);
        line->addLayout(texts, 1);
        auto* reset = new QPushButton(QStringLiteral("Reset"));
        reset->setAccessibleName(QStringLiteral("Reset ") + shownKey);
        line->addWidget(reset, 0, Qt::AlignVCenter);
        // The key is captured by copy: the list it comes from ends with this call, long before a
        // click.
        connect(reset, &QPushButton::clicked, this, [this, key] { explorer_.reset(key); rebuildRows(); });
        rowsLayout_->addWidget(card);
        // These pointers hold until the next rebuildRows(), which empties the list before its
        // cards go.
        rows_.push_back({shownKey, value, reset});
    }
}

// MARK: Navigation row

DeveloperNavRow::DeveloperNavRow(QString icon, QString title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), title_(title), action_(std::move(action)) {
    // The visible title is a label inside the card; the button's own text gives it a name for
    // assistive technology.
    setText(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard;
    auto* label = new QWidget;
    auto* labelLine = new QHBoxLayout(label);
    labelLine->setContentsMargins(0, 0, 0, 0);
    labelLine->setSpacing(8);
    labelLine->addWidget(new SettingsSymbol(std::move(icon), 13, QSize(18, 18), qColor(Color::Label::primary)));
    labelLine->addWidget(rowkit::label(title, uic::systemFont(13), qColor(Color::Label::primary)));
    // The row has to be in the card before the loop below, which searches all levels of children
    // once and would miss any added later.
    card->addRow(new SettingsRow(label, new SettingsSymbol(QStringLiteral("chevron.right"), 13, QSize(13, 18),
                                                           qColor(Color::Label::tertiary))));
    // The card's children do not take the click: the whole card is one hit area.
    for (QWidget* child : card->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(card);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        std::function<void()> open = action_;  // opening replaces the root page
        open();
    });
}

// MARK: Pane

DeveloperPane::DeveloperPane(std::shared_ptr<SettingsViewModel> viewModel, std::shared_ptr<platform::UserDefaults> defaults,
                             QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      defaults_(std::move(defaults)),
      tracking_(core::AnalyticsScreens::settingsDevPanel) {
    // Pages that draw in the palette's text colour (the remote-configuration explorer) read on the dark window.
    QPalette palette = this->palette();
    // Child widgets inherit these colours unless they set their own, so pages created later get
    // them without further work.
    palette.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    palette.setColor(QPalette::Text, qColor(Color::Label::primary));
    setPalette(palette);
    layout_ = devpane::column(this, 0);
    // Needs layout_ to exist, as showRoute() puts the page into it. The direct call that follows
    // shows the current route without waiting for a change.
    observer_ = viewModel_->addObserver([this] { showRoute(); });
    showRoute();
}

DeveloperPane::~DeveloperPane() { viewModel_->removeObserver(observer_); }

void DeveloperPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tracking_.viewDidAppear();
}

void DeveloperPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tracking_.viewDidDisappear();
}

void DeveloperPane::showRoute() {
    const DeveloperRoute route = viewModel_->developerRoute();
    // The view model reports changes of every kind. Staying on the same route keeps the page and
    // what it holds, such as a typed search.
    if (static_cast<int>(route) == shownRoute_) return;
    shownRoute_ = static_cast<int>(route);
    if (page_) {
        // The old page may be running the click that brought us here.
        page_->hide();
        // Removing the page from the layout does not delete it. It stays a hidden child of the
        // pane until the event loop disposes of it, and the new page gets the whole space
        // meanwhile.
        layout_->removeWidget(page_);
        page_->deleteLater();
    }
    // These pointers lead into the old page and are dropped before it is deleted. The branches
    // below fill them again where the new page has such controls.
    navRows_.clear();
    back_ = nullptr;
    std::weak_ptr<SettingsViewModel> weak = viewModel_;
    // Makes a callback that sets one route and nothing more; the page change follows from the view
    // model's notice to showRoute(). The model is held weakly, so a callback left in a page does
    // not keep it alive.
    auto go = [weak](DeveloperRoute to) {
        return [weak, to] {
            if (auto model = weak.lock()) model->setDeveloperRoute(to);
        };
    };
    page_ = new QWidget;
    switch (route) {
        case DeveloperRoute::root: {
            auto* list = devpane::column(page_, 12);
            const struct {
                const char* icon;
                const char* title;
                DeveloperRoute opens;
            } entries[] = {{"switch.2", "Remote Config", DeveloperRoute::remoteConfig},
                           {"network", "Environments", DeveloperRoute::environments},
                           {"internaldrive", "UserDefaults", DeveloperRoute::userDefaults}};
            // The order of the entries is the order on screen and in navRows_.
            for (const auto& entry : entries) {
                auto* row = new DeveloperNavRow(QString::fromLatin1(entry.icon), QString::fromLatin1(entry.title), go(entry.opens));
                list->addWidget(row);
                navRows_.push_back(row);
            }
            list->addStretch(1);
            break;
        }
        case DeveloperRoute::remoteConfig: {
            auto* column = devpane::column(page_, 0);
            // The explorer is given the way back as a callback, so no back button is added here
            // and back_ stays null.
            column->addWidget(new remoteconfigui::RemoteConfigExplorer(go(DeveloperRoute::root)));
            break;
        }
        // Both pages share the frame with the back button in its own row; the stretch holds the
        // button at the left edge. Only the content added below differs.
        case DeveloperRoute::environments:
        case DeveloperRoute::userDefaults: {
            auto* column = devpane::column(page_, 16);
            auto* backRow = new QHBoxLayout;
            back_ = circleBackButton(go(DeveloperRoute::root));
            backRow->addWidget(back_);
            backRow->addStretch(1);
            column->addLayout(backRow);
            if (route == DeveloperRoute::environments)
                column->addWidget(new AppConfigOverrideExplorerView(viewModel_->appConfigOverrides()));
            else
                column->addWidget(new UserDefaultsExplorerView(defaults_));
            break;
        }
    }
    // The layout also makes the pane the page's parent, which then owns it until the next change
    // of route.
    layout_->addWidget(page_);
}

}  // namespace lumora::settings
