#include "RemoteConfigUI/CopyButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <chrono>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "RemoteConfigUI/SystemSymbol.h"

namespace lumora::remoteconfigui {

namespace {

constexpr std::chrono::milliseconds markDuration{1200};

}  // namespace

// Runs on the main executor, where the button lives; the button may be gone by the time it wakes.
concurrencykit::Task<void> CopyButton::clearMarkLater(QPointer<CopyButton> button) {
    try {
        co_await concurrencykit::sleepFor(markDuration);
    } catch (const concurrencykit::CancellationError&) {
        // Cleared as well when the wait is cancelled.
    }
    if (button) button->setCopied(false);
}

CopyButton::CopyButton(const QString& text, std::shared_ptr<concurrencykit::Clock> clock, QWidget* parent)
    : QToolButton(parent), text_(text), clock_(clock ? std::move(clock) : concurrencykit::Clock::system()) {
    setAutoRaise(true);
    setFixedSize(20, 18);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] { copy(); });
    refreshLook();
}

CopyButton::~CopyButton() {
    if (resetTask_) resetTask_->cancel();
}

void CopyButton::setCopyText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    refreshLook();
}

void CopyButton::copy() {
    if (text_.isEmpty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_);
    setCopied(true);
}

void CopyButton::setCopied(bool copied) {
    // A click while the checkmark shows changes nothing, so the mark still goes
    // 1.2 seconds after the first click.
    if (copied == copied_) return;
    copied_ = copied;
    refreshLook();
    if (resetTask_) resetTask_->cancel();
    resetTask_.reset();
    if (!copied_) return;
    resetTask_ = concurrencykit::spawn(
        concurrencykit::mainExecutor(),
        clearMarkLater(QPointer<CopyButton>(this)),
        concurrencykit::SpawnOptions{
            .name = "CopyButton mark", .priority = concurrencykit::TaskPriority::userInitiated, .clock = clock_});
}

void CopyButton::refreshLook() {
    if (copied_) {
        SystemSymbol::show(this, QStringLiteral("checkmark"), SystemColor::green());
    } else {
        SystemSymbol::show(this, QStringLiteral("doc.on.doc"), SystemColor::secondary());
    }
    setEnabled(!text_.isEmpty());
}

}  // namespace lumora::remoteconfigui
