/*
 * Builds the sign-in screen and connects its controls to the login view model. The buttons pass
 * their outcomes to that model through weak pointers; when the model reports a change, the view
 * works out again whether the buttons are allowed and tells the toast that the message may have
 * changed. A second model, the step's own, is attached later with follow() and drives only the
 * illustration's visibility. The view observes both with callbacks that use the view itself, so
 * its destructor takes both observers off.
 */
#include "Onboarding/widgets/SignInStep.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Core/Account/LoginViewModel.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "LSResourcesMac/LSResourcesMac.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/SignInStepModel.h"
#include "Onboarding/widgets/AIConsentView.h"
#include "Onboarding/widgets/LoginOverlay.h"
#include "UI/Palette.h"
#include "UI/SignIn/widgets/SignInButtons.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::onboarding {

namespace signinstep {

// A bundle image at its own size, drawn for the screen's pixel ratio.
class BundleImage : public QWidget {
public:
    explicit BundleImage(QString name) : name_(std::move(name)) {
        setFixedSize(lsresourcesmac::imageSize(name_).toSize());
        // A press on the picture goes to the widget beneath it, as if the image were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        lsresourcesmac::drawImage(painter, name_, QRectF(rect()));
    }

private:
    QString name_;
};

// A column without margins, aligned to the top centre. It has no owner yet: the caller must pass
// it to addLayout() or setLayout(), which take it over.
QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return layout;
}

}  // namespace signinstep

SignInFooterView::SignInFooterView(std::shared_ptr<core::LinkOpening> opener, const std::string& termsURL,
                                   const std::string& privacyURL, QWidget* parent)
    : LinkedTextLabel(parent) {
    const std::string terms = onboardingText("onboarding__sign_in__terms").resolved();
    const std::string privacy = onboardingText("onboarding__sign_in__privacy_policy").resolved();
    // The sentence is built from the same two resolved names that are then paired with the
    // addresses, so the link phrases match the text in whatever language is shown.
    const std::string legal = onboarding__sign_in__legal(terms, privacy).resolved();
    const QColor color = ui::qColor(ui::Color::Label::tertiary);
    setTextFormat(Qt::RichText);
    setText(linkedTextMarkup(legal, {{terms, termsURL}, {privacy, privacyURL}}, color));
    setFont(uicomponents::systemFont(11));
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWordWrap(true);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated only while it does not open links itself; turning this on would
    // bypass the opener.
    setOpenExternalLinks(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    // The lambda shares ownership of the opener, so the opener lives at least as long as this
    // connection.
    connect(this, &QLabel::linkActivated, this, [opener](const QString& link) { openOnboardingLink(opener, link.toStdString()); });
}

SignInStepView::SignInStepView(std::shared_ptr<core::LoginViewModelType> viewModel, bool overlayVisible,
                               SignInViewDependencies dependencies, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      channel_(dependencies.config.macOSDistributionChannel),
      tracking_(core::AnalyticsScreens::signIn) {
    using namespace signinstep;
    overlay_ = new LoginOverlay("girls", overlaySize, overlayOffset, overlayVisible, this);
    overlay_->setGeometry(0, 0, 0, 0);

    // Taken from the member, since the parameter has been moved from. The callbacks hold the model
    // weakly: an outcome that arrives after the model is gone is dropped, and a pending sign-in
    // does not keep the model alive.
    const std::weak_ptr<core::LoginViewModelType> weak = viewModel_;
    // Either kind of button is held through the same base pointer, so the code from sizing to
    // enabling treats them alike.
    if (channel_ == core::MacOSDistributionChannel::direct) {
        apple_ = new ui::AppleWebSignInButton(dependencies.config, dependencies.webAuthenticationSession,
                                              [weak](core::WebOAuthResult result) {
                                                  if (const auto model = weak.lock()) model->authenticate(result);
                                              });
    } else {
        apple_ = new ui::AppleSignInButton(dependencies.appleAuthorizer,
                                           [weak](core::SignInOutcome<core::AppleIDCredential> outcome) {
                                               if (const auto model = weak.lock()) model->authenticate(outcome);
                                           });
    }
    apple_->setFixedSize(320, 48);
    google_ = new ui::GoogleSignInButton(
        [weak](core::SignInOutcome<std::string> outcome) {
            if (const auto model = weak.lock()) model->authenticate(outcome);
        },
        dependencies.googleClient);
    google_->setFixedSize(320, 48);

    auto* buttons = column(16);
    buttons->addWidget(apple_, 0, Qt::AlignHCenter);
    buttons->addWidget(google_, 0, Qt::AlignHCenter);
    // In the other case age_ stays null, which refreshEnablement() allows for. The box starts
    // unchecked, so in a direct build both buttons start as not allowed.
    if (channel_ == core::MacOSDistributionChannel::direct) {
        age_ = new QCheckBox(QString::fromStdString(onboardingText("onboarding__sign_in__age_confirmation").resolved()));
        age_->setFont(uicomponents::systemFont(13));
        QPalette palette = age_->palette();
        palette.setColor(QPalette::WindowText, ui::qColor(ui::Color::Label::secondary));
        age_->setPalette(palette);
        age_->setCursor(Qt::PointingHandCursor);
        // apple_ and google_ must exist before this can fire, because refreshEnablement() uses
        // them without a null check.
        connect(age_, &QCheckBox::toggled, this, [this] { refreshEnablement(); });
        buttons->addWidget(age_, 0, Qt::AlignHCenter);
    }
    footer_ = new SignInFooterView(dependencies.opener, dependencies.termsURL, dependencies.privacyURL);
    footer_->setFixedWidth(320);

    auto* lower = column(16);
    lower->addLayout(buttons);
    lower->addWidget(footer_, 0, Qt::AlignHCenter);
    auto* middle = column(22);
    // The stack has no spacing of its own, so this top margin is the gap of 16 between the logo
    // and the headline.
    middle->setContentsMargins(0, 16, 0, 0);
    middle->addWidget(new BundleImage("login/headline-mac"), 0, Qt::AlignHCenter);
    middle->addLayout(lower);
    auto* stack = column(0);
    stack->setContentsMargins(40, 72, 40, 0);
    stack->addWidget(new BundleImage("logo-mac"), 0, Qt::AlignHCenter);
    stack->addLayout(middle);
    // Takes up the spare height, so the items above stay at the top in a taller window.
    stack->addStretch(1);
    // Installing the layout makes this view the parent of the widgets added above, which were
    // created without naming one.
    setLayout(stack);

    // The toast reads and writes the model's error through this binding. Without a model it reads
    // no message, and a write does nothing.
    toast_ = ui::toast(this, uicomponents::Binding<ui::ToastSchedule::Message>{
                                 [weak] {
                                     const auto model = weak.lock();
                                     return model ? model->error() : std::nullopt;
                                 },
                                 [weak](ui::ToastSchedule::Message message) {
                                     if (const auto model = weak.lock()) model->setError(std::move(message));
                                 }});
    if (viewModel_) {
        // Registered once toast_ is set, because the callback uses it.
        viewModelToken_ = viewModel_->addObserver([this] {
            refreshEnablement();
            toast_->messageChanged();
        });
    }
    // Sets the first state, also for a view that has no model to observe.
    refreshEnablement();
}

SignInStepView::~SignInStepView() {
    // Both callbacks capture this view; left in place, a model that lives on would call into a
    // destroyed object.
    if (viewModel_) viewModel_->removeObserver(viewModelToken_);
    if (model_) model_->removeObserver(modelToken_);
}

// Without a login model nothing counts as signing in. A store build needs no confirmation;
// otherwise a missing box counts as unconfirmed. In a direct build with the box ticked, a running
// sign-in gives allowed = false, and its end gives true again.
void SignInStepView::refreshEnablement() {
    const bool loggingIn = viewModel_ && viewModel_->isLoggingIn();
    const bool confirmed = channel_ == core::MacOSDistributionChannel::appStore || (age_ && age_->isChecked());
    const bool allowed = !loggingIn && confirmed;
    apple_->setAllowed(allowed);
    google_->setAllowed(allowed);
}

void SignInStepView::setOverlayVisible(bool visible) { overlay_->update(overlayOffset, visible); }

// Leaves the earlier model first, so one token is enough, and passing the same model again only
// renews the observer. The flag is not read here: the starting value is the one given to the
// constructor.
void SignInStepView::follow(SignInStepModel& model) {
    if (model_) model_->removeObserver(modelToken_);
    model_ = &model;
    modelToken_ = model.addObserver([this] { setOverlayVisible(model_->isOverlayVisible()); });
}

void SignInStepView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tracking_.viewDidAppear();
}

void SignInStepView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tracking_.viewDidDisappear();
}

void SignInStepView::keyPressEvent(QKeyEvent* event) {
    // Enter on the keypad carries KeypadModifier, so that one modifier is let through;
    // Shift+Return, for example, goes to the base class.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Only keys the focused control left unused arrive here (a link takes its own Return).
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // A checkbox is checkable, so Return on the age confirmation presses the Apple button instead
    // of toggling the box. A focused button outside this view, or no focused button, leads there
    // too.
    QAbstractButton* pressed = focused && isAncestorOf(focused) && !focused->isCheckable() ? focused : apple_;
    if (pressed->isEnabled()) pressed->click();
    // The key is consumed even when the button is disabled, so it does not travel on to the parent
    // widget.
    event->accept();
}

// The maker keeps its own copy of the dependencies and copies it again for each view it makes.
void registerSignInStepView(SignInViewDependencies dependencies) {
    registerOnboardingViewMaker(OnboardingStepID::signIn,
                                [dependencies](OnboardingStep& step, const OnboardingStepContext&) -> AnyOnboardingView {
                                    auto* signIn = dynamic_cast<SignInStepModel*>(&step);
                                    // A step of another type gets an empty result instead of a
                                    // view.
                                    if (!signIn) return {};
                                    auto* view = new SignInStepView(signIn->loginViewModel(), signIn->isOverlayVisible(),
                                                                    dependencies);
                                    view->follow(*signIn);
                                    return static_cast<QWidget*>(view);
                                });
}

}  // namespace lumora::onboarding
