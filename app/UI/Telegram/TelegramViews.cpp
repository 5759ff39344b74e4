/*
 * Shows the messenger connection as a toolbar button and as a full screen in its own window, both
 * driven by a shared view model. Widgets hold no connection logic: a tap calls the model, the
 * model's observers call back, and the widget re-reads the state and repaints. The toolbar button
 * and the screen each run the model's observation only while visible. The window follows the
 * router's path, opening when the connection route is last and closing when it is not, while a
 * close by the user or a completed link takes the route off the path. Observers hold raw pointers,
 * so destructors remove them.
 */
#include "UI/Telegram/TelegramViews.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "UI/Strings.h"
#include "UI/video/AspectFillVideoView.h"
#include "UI/video/VideoAssets.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UI/widgets/KitModifiers.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/ImageBlur.h"

namespace lumora::ui {

namespace uic = uicomponents;
using core::TelegramConnectionDisplayState;

namespace {

// The wording is looked up at the call, so a widget keeps the text it was given until someone sets
// it again.
QString shown(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

// Looks the haptic engine up from the view's environment at each call; without one, the feedback
// is silently dropped.
void playFeedback(const QWidget* view, const core::SensoryFeedback& feedback) {
    if (const auto haptic = uic::environmentValue<HapticEngineKey>(view)) haptic->play(feedback);
}

// Sizes are in pixels and rounded to whole ones, since QFont takes an integer here: 16.5 becomes
// 17.
QFont systemFont(qreal pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

// Components run from 0 to 1, not to 255: a red of 0.43 is about 110 of 255.
QColor rgb(double red, double green, double blue, double opacity) {
    QColor color = QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Draws the image `name` as a template: its shape in `color`.
void drawTemplate(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    // The image is made at the device's pixel density, so the shape stays sharp on dense screens.
    // A painter without a device falls back to 1.
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    QImage image = imageAsset(name, rect.size(), scale);
    QPainter tint(&image);
    // SourceIn keeps the image's alpha and replaces its colours, so only the shape takes the tint.
    // Painting detaches this QImage from data it may share, so a shared original keeps its own
    // colours.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), color);
    // The painter has to let go of the image before the image is drawn elsewhere.
    tint.end();
    painter.drawImage(rect, image);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps a character name that contains markup, such as "<b>", from being read as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    // With wrapping on, heightForWidth grows with the number of lines, and layoutContent builds
    // the column from those heights.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The shape's size before blurring, in logical pixels. glowImage and paintEvent both add twice the
// blur radius, 58, on each side; the two margins must stay equal or the glow shifts.
constexpr QSizeF kGlowSize{677, 598};
constexpr qreal kGlowBlurRadius = 29;

}  // namespace

// --- texts and alert ---------------------------------------------------------

namespace TelegramStrings {
// Built at the first call and then kept. Only the key is kept, not the wording, which is still
// resolved each time it is shown.
const core::LocalizedText& errorTitle() {
    static const core::LocalizedText text = Strings::telegramConnectErrorTitle();
    return text;
}
const core::LocalizedText& errorMessage() {
    static const core::LocalizedText text = Strings::telegramConnectErrorMessage();
    return text;
}
}  // namespace TelegramStrings

// Shows the alert without blocking and runs `onClose`, if there is one, when it finishes. The box
// deletes itself on closing, so the returned pointer is good only until then.
QMessageBox* showTelegramConnectErrorAlert(QWidget* parent, std::function<void()> onClose) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(shown(TelegramStrings::errorTitle()));
    box->setText(shown(TelegramStrings::errorTitle()));
    box->setInformativeText(shown(TelegramStrings::errorMessage()));
    // As the only button and with the reject role, it is also what Escape triggers.
    box->addButton(shown(Strings::telegramConnectDialogOk()), QMessageBox::RejectRole);
    // `finished` comes whether the box ends by its button, by Escape or by its close box, so the
    // result code is not needed.
    QObject::connect(box, &QMessageBox::finished, box, [onClose = std::move(onClose)](int) {
        if (onClose) onClose();
    });
    // open() returns at once, unlike exec(), so the caller gets the pointer while the alert is
    // still up.
    box->open();
    return box;
}

// --- the 44 x 44 button and the toolbar button --------------------------------

TelegramConnectionButton::TelegramConnectionButton(TelegramConnectionDisplayState state, std::function<void()> onTap,
                                                   QWidget* parent)
    : BlurButton(parent), state_(state), onTap_(std::move(onTap)), ring_(new InsiderLoaderView(Qt::white, 0.125, 3.125, this)) {
    // The ring is centred by hand: (44 - 18) / 2 = 13. A change of the fixed size must change
    // these numbers and those in paintEvent.
    setFixedSize(44, 44);
    ring_->setGeometry(13, 13, 18, 18);
    // The member already holds the state; this call is for the rest, the ring's visibility and the
    // accessible name.
    setState(state);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        playFeedback(this, core::SensoryFeedback::impact(core::SensoryFeedback::Weight::light, 1.0));
        if (onTap_) onTap_();
    });
}

// Ring and symbol exclude each other: the ring shows only while pending, when symbolName returns
// nothing. Pending shares the connect wording with the unconnected state. Setting the same state
// again does no harm.
void TelegramConnectionButton::setState(TelegramConnectionDisplayState state) {
    state_ = state;
    ring_->setVisible(state == TelegramConnectionDisplayState::pending);
    setAccessibleName(state == TelegramConnectionDisplayState::connected ? shown(Strings::telegramConnectOpenButton())
                                                                          : shown(Strings::telegramConnectConnectButton()));
    update();
}

QString TelegramConnectionButton::symbolName() const {
    // No default case, so a compiler that checks enum switches can point out a state added later.
    // Pending leaves the switch and yields the empty name.
    switch (state_) {
        case TelegramConnectionDisplayState::connect: return QStringLiteral("telegram/icon.chat.plus");
        case TelegramConnectionDisplayState::connected: return QStringLiteral("telegram/icon.chat");
        case TelegramConnectionDisplayState::pending: break;
    }
    return {};
}

void TelegramConnectionButton::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the symbol lies on top of its background; while pending,
    // that background is all this method draws.
    BlurButton::paintEvent(event);
    const QString symbol = symbolName();
    if (symbol.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol at the 18-pt medium size: a 22-px square in the middle.
    drawTemplate(painter, symbol, QRectF(11, 11, 22, 22), Qt::white);
}

TelegramToolbarButton::TelegramToolbarButton(std::shared_ptr<core::TelegramConnectionViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tap handler holds the model itself and not this widget. The first state is read
    // directly, and later ones come through the observer below.
    button_ = new TelegramConnectionButton(viewModel_->displayState(), [model = viewModel_] { model->handleTap(); }, this);
    layout->addWidget(button_);
    token_ = viewModel_->displayStateObservers().add([this] { button_->setState(viewModel_->displayState()); });
}

TelegramToolbarButton::~TelegramToolbarButton() {
    if (observation_) observation_->cancel();
    // The callback captured `this`; left registered, it would run on a destroyed button as long as
    // the model lives on.
    viewModel_->displayStateObservers().remove(token_);
}

void TelegramToolbarButton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt can send a show event again for a widget that is already observing; the check keeps it at
    // one task.
    if (observation_) return;
    // Ends when the button is hidden or goes, not only when the service ends the stream.
    observation_ = concurrencykit::spawn(concurrencykit::mainExecutor(), viewModel_->observe(),
                                         {.name = "telegram.toolbar-observe"});
}

void TelegramToolbarButton::hideEvent(QHideEvent* event) {
    if (observation_) observation_->cancel();
    // Cancelling alone is not enough: with the old handle left in place, the next showEvent would
    // return early and the button would no longer follow the service.
    observation_.reset();
    QWidget::hideEvent(event);
}

// --- the screen's connect button ----------------------------------------------

TelegramConnectButton::TelegramConnectButton(QWidget* parent)
    : QAbstractButton(parent), ring_(new InsiderLoaderView(qColor(Color::Background::base), 0.125, 3.125, this)) {
    setCursor(Qt::PointingHandCursor);
    setFont(systemFont(16, QFont::DemiBold));
    // Gives the button its first text, accessible name and ring state, so it is complete before
    // its owner sets anything.
    setConnecting(false);
}

// While connecting, the button carries the open wording and the ring; otherwise the connect
// wording and the chat glyph. It stays enabled in both cases, so clicks still arrive.
void TelegramConnectButton::setConnecting(bool connecting) {
    connecting_ = connecting;
    const QString text = connecting ? shown(Strings::telegramConnectOpenButton())
                                    : shown(Strings::telegramConnectConnectButton());
    setText(text);
    // The accessible name is always the visible text's key.
    setAccessibleName(text);
    ring_->setVisible(connecting);
    update();
}

// Only a hint: TelegramConnectionView places the button by hand and may make it up to 354 wide.
QSize TelegramConnectButton::sizeHint() const { return {306, 48}; }

void TelegramConnectButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = qColor(Color::Label::primary);
    if (isDown()) fill.setAlphaF(0.8F);
    const QRectF capsule = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const QColor ink = qColor(Color::Background::base);
    // Glyph, gap of 8 and text are centred as one group. With a text 120 wide in a 306-wide
    // button, the idle total is 32 + 8 + 120 = 160, so the glyph starts at 73 and the text at 113.
    const qreal glyph = connecting_ ? 20 : 32;
    const qreal textWidth = fontMetrics().horizontalAdvance(text());
    const qreal total = glyph + 8 + textWidth;
    const qreal left = (width() - total) / 2;
    const QRectF glyphRect(left, (height() - glyph) / 2, glyph, glyph);
    if (connecting_) {
        // The ring's place depends on the text's width, so it is set while painting; setConnecting
        // asks for a repaint, which brings it here. The rectangle is widened to whole pixels: a
        // left edge of 79.5 gives a ring 21 wide.
        ring_->setGeometry(glyphRect.toAlignedRect());
    } else {
        drawTemplate(painter, QStringLiteral("telegram/icon.chat"), glyphRect, ink);
    }
    painter.setPen(ink);
    painter.setFont(font());
    // The extra pixel gives the text some slack against rounding in the measured width.
    painter.drawText(QRectF(left + glyph + 8, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- the screen's content -----------------------------------------------------

TelegramConnectionView::TelegramConnectionView(std::string characterName, bool isConnecting,
                                               std::function<void()> onTapConnect, QWidget* parent)
    : QWidget(parent), onTapConnect_(std::move(onTapConnect)) {
    videoView_ = new AspectFillVideoView(this);
    icon_ = new QLabel(this);
    icon_->setFixedSize(70, 70);
    icon_->setPixmap(QPixmap::fromImage(imageAsset(QStringLiteral("telegram/icon"), QSizeF(70, 70), devicePixelRatioF())));
    QFont titleFont = systemFont(34, QFont::Bold);
    title_ = makeLabel(shown(Strings::telegramConnectTitle(std::move(characterName))), titleFont,
                       qColor(Color::Label::cream), this);
    subtitle_ = makeLabel(shown(Strings::telegramConnectSubtitle()), systemFont(17, QFont::Normal),
                          qColor(Color::Label::secondary), this);
    connect_ = new TelegramConnectButton(this);
    footer_ = makeLabel(shown(Strings::telegramConnectFooter()), systemFont(15, QFont::Normal),
                        qColor(Color::Label::tertiary), this);
    // Has to come after connect_ exists, since the call goes straight to it.
    setConnecting(isConnecting);
    QObject::connect(connect_, &QAbstractButton::clicked, this, [this] {
        playFeedback(this, core::SensoryFeedback::selection());
        if (onTapConnect_) onTapConnect_();
    });
}

void TelegramConnectionView::setConnecting(bool connecting) { connect_->setConnecting(connecting); }

void TelegramConnectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The children sit in no layout, so this call alone places them.
    layoutContent();
}

void TelegramConnectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    configureVideo(true);
}

void TelegramConnectionView::hideEvent(QHideEvent* event) {
    configureVideo(false);
    QWidget::hideEvent(event);
}

// The clip plays muted while the screen is shown; the player is made once,
// at the first showing, and kept (paused) while hidden.
void TelegramConnectionView::configureVideo(bool playing) {
    // Looked up once and shared by all instances. It may hold no address, and is then passed on
    // empty.
    static const std::optional<QUrl> clip = videoAssetURL("tg_video");
    // A hide before the first showing must not create a player merely to pause it.
    if (!playing && !videoView_->viewModel()) return;
    videoView_->configure(clip, true, playing);
}

// The column: icon, a spacer that takes what is left (at least 24), title and
// subtitle, 40, the video (sized first: as large as the rest allows at 0.87),
// 40, the button and the footer; at most 354 wide, 24 in from the sides, 20 up.
// A window has no safe-area insets, so the column keeps a margin of its own
// above and below, and the 20 up never takes the icon off the top.
void TelegramConnectionView::layoutContent() {
    constexpr int kTopMargin = 44;
    constexpr int kBottomMargin = 24;
    // The column keeps 24 free on each side until it reaches 354: a 420-wide window gives min(354,
    // 372) = 354 and a left edge of 33.
    const int width = std::min(354, std::max(0, this->width() - 48));
    const int left = (this->width() - width) / 2;
    const int titleHeight = title_->heightForWidth(width);
    const int subtitleHeight = subtitle_->heightForWidth(width);
    const int footerHeight = footer_->heightForWidth(width);
    const int available = height() - kTopMargin - kBottomMargin;
    // These terms mirror the steps of `y` below; a gap changed in one place must change in the
    // other, or the video gets the wrong height.
    const int fixed = 70 + 24 + titleHeight + 8 + subtitleHeight + 40 + 40 + 48 + 20 + footerHeight;
    // For 420 x 780 with labels 130 high in all, 712 is available and 380 is fixed, which leaves
    // 332; the width would allow 406, so the video is 332 high and 288 wide. The inner max keeps
    // the upper bound at 0 or more, as std::clamp needs; in a very low window the video shrinks to
    // nothing.
    const int videoHeight = std::clamp(static_cast<int>(std::floor(width / 0.87)), 0, std::max(0, available - fixed));
    const int videoWidth = static_cast<int>(std::floor(videoHeight * 0.87));
    // Only left over when the width limits the video: at a height of 900 the same column has room
    // for 452, the video takes 406, and 46 go between icon and title.
    const int spare = std::max(0, available - fixed - videoHeight);
    int y = kTopMargin - 20;
    icon_->setGeometry(left + (width - 70) / 2, y, 70, 70);
    y += 70 + 24 + spare;
    title_->setGeometry(left, y, width, titleHeight);
    y += titleHeight + 8;
    subtitle_->setGeometry(left, y, width, subtitleHeight);
    y += subtitleHeight + 40;
    video_ = QRect(left + (width - videoWidth) / 2, y, videoWidth, videoHeight);
    videoView_->setGeometry(video_);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(video_.size())), 30, 30);
    // The mask is in the video view's own coordinates, hence the origin at 0, and has to be
    // rebuilt whenever the size changes. A region cuts whole pixels, so the corners are not
    // smoothed.
    videoView_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    y += videoHeight + 40;
    connect_->setGeometry(left, y, width, 48);
    y += 48 + 20;
    footer_->setGeometry(left, y, width, footerHeight);
}

// Blurs once per pixel ratio and keeps the result, so repaints only draw it. The returned
// reference stays valid when other ratios are added, because std::map does not move its elements.
const QImage& TelegramConnectionView::glowImage(qreal devicePixelRatio) {
    static std::map<qreal, QImage> made;
    auto found = made.find(devicePixelRatio);
    if (found != made.end()) return found->second;
    // Room for the blur to spread beyond the shape.
    const qreal margin = kGlowBlurRadius * 2;
    const QSizeF full(kGlowSize.width() + 2 * margin, kGlowSize.height() + 2 * margin);
    QImage image((full * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so the drawing below works in logical units: at ratio 2 the image has
    // 1586 x 1428 pixels but is still addressed as 793 x 714.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is handed to the blur.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(QPointF(margin, margin), kGlowSize);
        QPainterPath clip;
        clip.addRoundedRect(shape, kGlowSize.width() / 2, kGlowSize.height() / 2);
        painter.setClipPath(clip);
        // The elliptical gradient: a circle of radius 0.5 in the shape's unit square.
        painter.translate(shape.topLeft());
        // Scaling the unit square to the shape stretches the circle into an ellipse with radii
        // 338.5 and 299. The clip was set before this, so it keeps its size.
        painter.scale(shape.width(), shape.height());
        QRadialGradient gradient(QPointF(0.5, 0.5), 0.5);
        gradient.setColorAt(0, rgb(0.43, 0, 0.04, 0.67));
        gradient.setColorAt(0.18, rgb(0.16, 0.08, 0.1, 0.68));
        gradient.setColorAt(0.7, rgb(0.18, 0.06, 0.11, 0.27));
        painter.fillRect(QRectF(0, 0, 1, 1), gradient);
    }
    QImage glow = uic::blurred(image, kGlowBlurRadius);
    // Sets the ratio on the blurred image itself, because paintEvent divides by it to get back to
    // logical size.
    glow.setDevicePixelRatio(devicePixelRatio);
    return made.emplace(devicePixelRatio, std::move(glow)).first->second;
}

void TelegramConnectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    painter.fillRect(area, qColor(Color::Background::base));

    // The glow: bottom-aligned, 344 down, at 70 %.
    const QImage& glow = glowImage(devicePixelRatioF());
    const QSizeF glowSize = QSizeF(glow.size()) / glow.devicePixelRatio();
    const qreal margin = kGlowBlurRadius * 2;
    // For a 420 x 780 view the shape starts at (-128.5, 526); the image starts 58 further up and
    // left because of its blur margin.
    const QPointF shapeTopLeft((area.width() - kGlowSize.width()) / 2, area.height() - kGlowSize.height() + 344);
    painter.setOpacity(0.7);
    painter.drawImage(QRectF(shapeTopLeft - QPointF(margin, margin), glowSize), glow);
    // Without the reset, everything painted after the glow would be at 70 % as well.
    painter.setOpacity(1);

    QLinearGradient shade(QPointF(0, 0), QPointF(0, area.height()));
    shade.setColorAt(0, rgb(0.11, 0.03, 0, 0));
    shade.setColorAt(0.46, rgb(0.1, 0.04, 0.01, 1));
    painter.fillRect(area, shade);

    // The artwork glow, filling the view from its bottom-trailing corner.
    const QSizeF art(400, 600);
    // The larger ratio covers the whole view and crops the rest: at 420 x 780, max(1.05, 1.3)
    // gives 520 x 780, with 100 cut off on the left.
    const qreal fill = std::max(area.width() / art.width(), area.height() / art.height());
    const QSizeF drawn = art * fill;
    drawImageAsset(painter, QStringLiteral("bg/glow.full"),
                   QRectF(QPointF(area.width() - drawn.width(), area.height() - drawn.height()), drawn));
}

// --- the screen ---------------------------------------------------------------

TelegramConnectionScreen::TelegramConnectionScreen(std::shared_ptr<core::TelegramConnectionViewModel> viewModel,
                                                   std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), dismiss_(std::move(dismiss)), shown_(viewModel_->displayState()) {
    content_ = new TelegramConnectionView(viewModel_->characterName(),
                                          shown_ == TelegramConnectionDisplayState::pending,
                                          [model = viewModel_] { model->connectIfNeeded(); }, this);
    displayToken_ = viewModel_->displayStateObservers().add([this] { displayStateChanged(); });
    errorToken_ = viewModel_->showConnectErrorObservers().add([this] { errorFlagChanged(); });
    // Picks up an error flag that was raised before this screen began to listen.
    errorFlagChanged();
}

TelegramConnectionScreen::~TelegramConnectionScreen() {
    if (observation_) observation_->cancel();
    // Both callbacks captured `this`, and the model may live longer than the screen.
    viewModel_->displayStateObservers().remove(displayToken_);
    viewModel_->showConnectErrorObservers().remove(errorToken_);
}

void TelegramConnectionScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
}

void TelegramConnectionScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!observation_) {
        observation_ = concurrencykit::spawn(concurrencykit::mainExecutor(), viewModel_->observe(),
                                             {.name = "telegram.screen-observe"});
    }
}

void TelegramConnectionScreen::hideEvent(QHideEvent* event) {
    if (observation_) observation_->cancel();
    // Clearing the handle lets the next showEvent start a new observation.
    observation_.reset();
    QWidget::hideEvent(event);
}

void TelegramConnectionScreen::displayStateChanged() {
    // The new state is stored before anything else happens, so a notification that arrives during
    // the dismissal compares against it and does not dismiss twice.
    const TelegramConnectionDisplayState previous = std::exchange(shown_, viewModel_->displayState());
    content_->setConnecting(shown_ == TelegramConnectionDisplayState::pending);
    // Only a link completing from here closes the screen; one linked elsewhere leaves it open.
    if (previous == TelegramConnectionDisplayState::pending && shown_ == TelegramConnectionDisplayState::connected &&
        dismiss_) {
        dismiss_();
    }
}

void TelegramConnectionScreen::errorFlagChanged() {
    // One alert at a time. Closing it lowers the flag through the model, and a notification from
    // that stops at the first test.
    if (!viewModel_->showConnectError() || alert_) return;
    alert_ = showTelegramConnectErrorAlert(this, [model = viewModel_] { model->setShowConnectError(false); });
}

// --- the window ---------------------------------------------------------------

TelegramConnectionWindow::TelegramConnectionWindow(std::shared_ptr<core::Router<core::AppRoute>> router,
                                                   std::shared_ptr<core::TelegramConnectionViewModel> viewModel)
    : router_(std::move(router)), viewModel_(std::move(viewModel)), tracking_(core::AnalyticsScreens::telegramConnection) {
    token_ = router_->addObserver([this] { follow(); });
    // The route may already be on the path when this object is made, so it is checked once without
    // waiting for a change.
    follow();
}

TelegramConnectionWindow::~TelegramConnectionWindow() {
    // The observer goes first, so no path change can call into an object that is being destroyed.
    // closeWindow then closes without touching the path.
    router_->removeObserver(token_);
    closeWindow();
}

void TelegramConnectionWindow::follow() {
    const auto& path = router_->path();
    // Only the last route counts: another route pushed on top closes the window, and coming back
    // opens a new one. Repeated notifications change nothing, as both branches also test window_.
    const bool wanted = !path.empty() && path.back() == core::AppRoute::telegramConnection;
    if (wanted && !window_) open();
    if (!wanted && window_) closeWindow();
}

namespace {

// Reports a user's close, so the route can leave the path.
class ClosingWindow final : public QWidget {
public:
    explicit ClosingWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}
    void disarm() { onClose_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Taking the callback out before calling it makes it run at most once, even if it closes
        // the window again, and keeps it alive while it runs.
        if (auto closed = std::exchange(onClose_, nullptr)) closed();
        QWidget::closeEvent(event);
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

void TelegramConnectionWindow::open() {
    // The window has no parent and deletes itself on closing, so closeWindow must drop the pointer
    // to it.
    auto* window = new ClosingWindow([this] { popRoute(); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(shown(Strings::telegramConnectConnectButton()));
    window->resize(420, 780);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    screen_ = new TelegramConnectionScreen(viewModel_, [this] { popRoute(); }, window);
    layout->addWidget(screen_);
    // Stored before show(), so a path notification that arrives meanwhile does not open a second
    // window.
    window_ = window;
    window->show();
    tracking_.viewDidAppear();
}

void TelegramConnectionWindow::closeWindow() {
    // Also ends nested calls: the pointer is cleared before close(), so a call that comes back
    // here does nothing and the disappearance is reported once per opening.
    if (!window_) return;
    QWidget* window = window_;
    window_ = nullptr;
    screen_ = nullptr;
    tracking_.viewDidDisappear();
    // Keeps a close by the program from being taken for the user's, which would pop the route. The
    // cast holds because open() is the only place that sets window_ to a widget, and that is a
    // ClosingWindow.
    static_cast<ClosingWindow*>(window)->disarm();
    window->close();
}

void TelegramConnectionWindow::popRoute() {
    // The window first: a close by the user is already under way, and the
    // path's observers then find nothing left to close.
    closeWindow();
    auto path = router_->path();
    // Works on a copy and removes only the connection route from the end. If the path has moved on
    // to another route by then, it is set back unchanged.
    if (!path.empty() && path.back() == core::AppRoute::telegramConnection) path.pop_back();
    router_->setPath(std::move(path));
}

}  // namespace lumora::ui
