#pragma once

// The sign-in buttons: Apple (the native authorization, and the browser
// flow that a directly distributed build uses, with the same label) and
// Google. Each hands its attempt's outcome to its completion, once. The
// browser buttons stay pressable while their attempt waits: they read
// "waiting for the browser" and a press cancels. Main thread only.

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Config/AppConfig.h"

class QWindow;

namespace lumora::platform {
class OAuthLoopbackClient;
class WebAuthenticationSession;
}

namespace lumora::ui {

class AppleIDAuthorizing;
class AppleSignInModel;
class AppleWebSignInViewModel;
class GoogleSignInModel;
class SignInAttempt;

// The Apple logo (the kit's "apple.logo" symbol: desktop fonts have no
// glyph for U+F8FF) and "login__apple", or `text` when given, in the dark
// text colour of a white capsule. Draws only; the button takes the clicks.
class AppleSignInButtonLabel : public QWidget {
public:
    explicit AppleSignInButtonLabel(QWidget* parent = nullptr);
    void setText(std::optional<QString> text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> text_;
};

// A capsule that takes presses only inside its shape. Its owner allows or
// forbids presses (`setAllowed`); the button itself may also refuse them
// while its attempt runs. Drawn at half opacity when disabled.
class SignInCapsuleButton : public QAbstractButton {
public:
    explicit SignInCapsuleButton(QWidget* parent = nullptr);
    ~SignInCapsuleButton() override;
    QSize sizeHint() const override { return {320, 48}; }

    void setAllowed(bool allowed);
    bool isAllowed() const noexcept { return allowed_; }

protected:
    bool hitButton(const QPoint& position) const override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void paintBackground(QPainter& painter, const QRectF& capsule) = 0;
    // Follows an attempt's running flag (the attempt outlives no button).
    void follow(SignInAttempt& attempt);
    virtual void attemptChanged() {}
    // Whether the button refuses presses by itself now.
    virtual bool refusesPresses() const { return false; }
    void refreshEnabled();

    QWidget* label_ = nullptr;

private:
    bool allowed_ = true;
    SignInAttempt* attempt_ = nullptr;
    concurrencykit::ChangeObservers::Token token_ = 0;
};

class AppleSignInButton : public SignInCapsuleButton {
public:
    using Completion = std::function<void(core::SignInOutcome<core::AppleIDCredential>)>;
    AppleSignInButton(std::shared_ptr<AppleIDAuthorizing> authorizer, Completion onCompletion, QWidget* parent = nullptr);
    ~AppleSignInButton() override;
    AppleSignInModel& model() const { return *model_; }

protected:
    void paintBackground(QPainter& painter, const QRectF& capsule) override;
    bool refusesPresses() const override;

private:
    std::shared_ptr<AppleSignInModel> model_;
};

class AppleWebSignInButton : public SignInCapsuleButton {
public:
    using Completion = std::function<void(core::WebOAuthResult)>;
    AppleWebSignInButton(core::AppConfig config, std::shared_ptr<platform::WebAuthenticationSession> session,
                         Completion onCompletion, QWidget* parent = nullptr);
    ~AppleWebSignInButton() override;
    AppleWebSignInViewModel& model() const { return *model_; }
    AppleSignInButtonLabel* label() const { return static_cast<AppleSignInButtonLabel*>(label_); }

protected:
    void paintBackground(QPainter& painter, const QRectF& capsule) override;
    void attemptChanged() override;

private:
    std::shared_ptr<AppleWebSignInViewModel> model_;
};

class GoogleSignInButton : public SignInCapsuleButton {
public:
    using Completion = std::function<void(core::SignInOutcome<std::string>)>;
    // `client`: the shared one when none.
    explicit GoogleSignInButton(Completion onCompletion, std::shared_ptr<platform::OAuthLoopbackClient> client = nullptr,
                                QWidget* parent = nullptr);
    ~GoogleSignInButton() override;
    GoogleSignInModel& model() const { return *model_; }
    // "login__google", or the waiting text while an attempt waits.
    QString labelText() const;

    // The window to present from: the focus window, or its transient parent
    // when that is no panel (a Qt::Tool window); else the first visible
    // top-level window that is no panel; else the first visible one.
    static QWindow* presentingWindow();

protected:
    void paintBackground(QPainter& painter, const QRectF& capsule) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<GoogleSignInModel> model_;
};

}  // namespace lumora::ui
