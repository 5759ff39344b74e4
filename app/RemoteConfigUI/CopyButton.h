#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>

#include <memory>
#include <optional>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::remoteconfigui {

// Copies its text to the clipboard; a green checkmark shows for 1.2 seconds
// after a click. Disabled while the text is empty.
class CopyButton : public QToolButton {
public:
    // `clock` times the checkmark; the system clock when null.
    explicit CopyButton(const QString& text, std::shared_ptr<concurrencykit::Clock> clock = nullptr,
                        QWidget* parent = nullptr);
    ~CopyButton() override;

    const QString& copyText() const noexcept { return text_; }
    void setCopyText(const QString& text);
    bool copied() const noexcept { return copied_; }

private:
    void copy();
    void setCopied(bool copied);
    void refreshLook();
    static concurrencykit::Task<void> clearMarkLater(QPointer<CopyButton> button);

    QString text_;
    bool copied_ = false;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::optional<concurrencykit::TaskHandle<void>> resetTask_;
};

}  // namespace lumora::remoteconfigui
