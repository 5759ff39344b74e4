/*
 * Paints the capsule sign-in buttons and connects each one to the model that runs its attempt. A
 * click goes to the model's press; changes of the attempt come back through the observer set in
 * follow, which updates text, enabled state and picture. The base class owns shape, hit area and
 * dimming, while the subclasses supply model, background and text. The Apple buttons show their
 * text in a child label; the Google button paints its own.
 */
#include "UI/SignIn/widgets/SignInButtons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

#include "UI/Palette.h"
#include "UI/SignIn/AppleSignIn.h"
#include "UI/SignIn/AppleWebSignIn.h"
#include "UI/SignIn/GoogleSignIn.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/FocusRing.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/Symbols.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace signinbuttons {

QFont labelFont() { return uicomponents::tracked(uicomponents::systemFont(16, QFont::DemiBold), -0.43); }

QString qText(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

// An icon drawn by `drawIcon` in a square of `iconSide`, `gap`, then the text; centred as one row.
template <class DrawIcon>
void paintRow(QPainter& painter, const QRectF& area, qreal iconSide, qreal gap, const QString& text, const QColor& color,
              DrawIcon drawIcon) {
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const qreal textWidth = metrics.horizontalAdvance(text);
    const qreal width = iconSide + gap + textWidth;
    // For an area 300 wide, an icon of 20, a gap of 10 and text of 100, the row is 130 wide: it
    // starts at 150 - 65 = 85 and the text at 115.
    const qreal left = area.center().x() - width / 2;
    drawIcon(QRectF(left, area.center().y() - iconSide / 2, iconSide, iconSide));
    painter.setFont(font);
    painter.setPen(color);
    // The 2 extra units give the last glyph some slack; since the text is left-aligned, they do
    // not shift it.
    painter.drawText(QRectF(left + iconSide + gap, area.top(), textWidth + 2, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
}

}  // namespace signinbuttons

AppleSignInButtonLabel::AppleSignInButtonLabel(QWidget* parent) : QWidget(parent) {
    // The label covers the whole button, so without this it would receive the clicks meant for its
    // parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppleSignInButtonLabel::setText(std::optional<QString> text) {
    if (text_ == text) return;
    text_ = std::move(text);
    update();
}

// No text set means the standard Apple title; an empty string counts as set and is shown as empty.
QString AppleSignInButtonLabel::text() const { return text_.value_or(signinbuttons::qText(Strings::loginApple())); }

void AppleSignInButtonLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = qColor(Color::Background::base);
    // Qt disables a child together with its parent, but the parent painter's opacity does not
    // carry over, so the label dims itself.
    if (!isEnabled()) painter.setOpacity(0.5);
    const std::string_view symbol = uicomponents::symbolForCharacter(U'\uF8FF').value_or("apple.logo");
    // A string_view need not end in a null character, so the length is passed along.
    const QString logo = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    signinbuttons::paintRow(painter, rect(), 22, 8, text(), color, [&](const QRectF& square) {
        uicomponents::drawSymbol(painter, logo, square, color);
    });
}

SignInCapsuleButton::SignInCapsuleButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFocusRingRadius(this, -1);
}

SignInCapsuleButton::~SignInCapsuleButton() {
    if (attempt_) attempt_->removeObserver(token_);
}

void SignInCapsuleButton::setAllowed(bool allowed) {
    // Kept apart from the attempt's state: when an attempt ends, the button becomes enabled again
    // only if the owner still allows it.
    allowed_ = allowed;
    refreshEnabled();
}

void SignInCapsuleButton::refreshEnabled() { setEnabled(allowed_ && !refusesPresses()); }

bool SignInCapsuleButton::hitButton(const QPoint& position) const {
    // Clicks in the corners outside the rounded ends do not count as hits, although they lie
    // within the widget's rectangle.
    return uicomponents::capsule(QRectF(rect())).contains(QPointF(position));
}

void SignInCapsuleButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The label is created by the subclass and may be absent, as in the Google button.
    if (label_) label_->setGeometry(rect());
}

void SignInCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    // Insets by half a unit so that a line of width 1 falls inside the widget: at width 200 the
    // edges lie at 0.5 and 199.5, and the left line covers 0 to 1.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setClipPath(uicomponents::capsule(QRectF(rect())));
    paintBackground(painter, capsule);
}

void SignInCapsuleButton::follow(SignInAttempt& attempt) {
    attempt_ = &attempt;
    // Called at both the start and the end of an attempt. The running flag has already changed by
    // then, so the text and enabled state computed here are current.
    token_ = attempt.addObserver([this] {
        attemptChanged();
        refreshEnabled();
        update();
    });
}

AppleSignInButton::AppleSignInButton(std::shared_ptr<AppleIDAuthorizing> authorizer, Completion onCompletion,
                                     QWidget* parent)
    : SignInCapsuleButton(parent), model_(std::make_shared<AppleSignInModel>(std::move(authorizer))) {
    label_ = new AppleSignInButtonLabel(this);
    setAccessibleName(signinbuttons::qText(Strings::loginApple()));
    follow(model_->attempt());
    connect(this, &QAbstractButton::clicked, this, [this, onCompletion = std::move(onCompletion)] { model_->press(onCompletion); });
}

AppleSignInButton::~AppleSignInButton() { model_->attempt().cancel(); }

// Disables the button while a request runs, so here, unlike in the browser buttons, a second press
// cannot cancel.
bool AppleSignInButton::refusesPresses() const { return model_->isPerformingSignIn(); }

void AppleSignInButton::paintBackground(QPainter& painter, const QRectF& capsule) {
    painter.fillPath(uicomponents::capsule(capsule), qColor(Color::Label::primary));
}

AppleWebSignInButton::AppleWebSignInButton(core::AppConfig config, std::shared_ptr<platform::WebAuthenticationSession> session,
                                           Completion onCompletion, QWidget* parent)
    : SignInCapsuleButton(parent), model_(std::make_shared<AppleWebSignInViewModel>()) {
    label_ = new AppleSignInButtonLabel(this);
    setAccessibleName(signinbuttons::qText(Strings::loginApple()));
    follow(model_->attempt());
    connect(this, &QAbstractButton::clicked, this,
            [this, config = std::move(config), session = std::move(session), onCompletion = std::move(onCompletion)] {
                // The captures are passed on as copies, because the same connection serves every
                // later click.
                model_->press(config, session, onCompletion);
            });
}

AppleWebSignInButton::~AppleWebSignInButton() { model_->attempt().cancel(); }

void AppleWebSignInButton::attemptChanged() {
    // Clearing the text brings back the label's standard title once the attempt is over.
    label()->setText(model_->isPerformingSignIn() ? std::optional(signinbuttons::qText(Strings::loginWaitingForBrowser()))
                                                  : std::nullopt);
}

void AppleWebSignInButton::paintBackground(QPainter& painter, const QRectF& capsule) {
    painter.fillPath(uicomponents::capsule(capsule), qColor(Color::Label::primary));
}

GoogleSignInButton::GoogleSignInButton(Completion onCompletion, std::shared_ptr<platform::OAuthLoopbackClient> client,
                                       QWidget* parent)
    : SignInCapsuleButton(parent), model_(std::make_shared<GoogleSignInModel>(std::move(client))) {
    setAccessibleName(signinbuttons::qText(Strings::loginGoogle()));
    follow(model_->attempt());
    connect(this, &QAbstractButton::clicked, this, [this, onCompletion = std::move(onCompletion)] {
        // While an attempt runs, the window search is skipped and false is passed; press then only
        // cancels and does not look at the value.
        model_->press(!model_->isPerformingSignIn() && presentingWindow() != nullptr, onCompletion);
    });
}

// The running task holds the model while it waits, so giving up model_ alone would not end the
// wait.
GoogleSignInButton::~GoogleSignInButton() { model_->attempt().cancel(); }

QString GoogleSignInButton::labelText() const {
    // Worked out at each paint, so the repaint requested by follow is enough to switch the text.
    return signinbuttons::qText(model_->isPerformingSignIn() ? Strings::loginWaitingForBrowser() : Strings::loginGoogle());
}

void GoogleSignInButton::paintBackground(QPainter& painter, const QRectF& capsule) {
    QPen pen(qColor(Color::Fill::strong));
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(uicomponents::capsule(capsule));
}

void GoogleSignInButton::paintEvent(QPaintEvent* event) {
    // The base class finishes with its own painter before the next one opens, as a widget can have
    // only one active painter. The new painter starts with default settings, so the opacity is set
    // again.
    SignInCapsuleButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    signinbuttons::paintRow(painter, rect(), 20, 10, labelText(), qColor(Color::Label::primary), [&](const QRectF& square) {
        drawImageAsset(painter, "login/googleG", square);
    });
}

// Picks the window to present from; null makes the press fail with the no-window error.
QWindow* GoogleSignInButton::presentingWindow() {
    const auto isPanel = [](const QWindow* window) { return window->type() == Qt::Tool; };
    if (QWindow* key = QGuiApplication::focusWindow()) {
        QWindow* parent = key->transientParent();
        // A focused dialog gives way to the window it belongs to, unless that window is a tool
        // panel.
        return parent && !isPanel(parent) ? parent : key;
    }
    // Without a focused window, the first visible ordinary window wins; a visible tool panel is
    // only the last resort.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible() && !isPanel(window)) return window;
    }
    for (QWindow* window : windows) {
        if (window->isVisible()) return window;
    }
    return nullptr;
}

}  // namespace lumora::ui
