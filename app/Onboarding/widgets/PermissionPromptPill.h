#pragma once

// A wide glass pill: a crossed-out microphone, a title over a subtitle and one
// button. Shown over the keyboard when microphone access is refused.

#include <QWidget>

#include <functional>

#include "CoreBase/StringTable.h"

namespace lumora::onboarding {

class PermissionPromptPillView : public QWidget {
public:
    static constexpr int pillWidth = 440;
    static constexpr int pillHeight = 82;

    PermissionPromptPillView(core::LocalizedText title, core::LocalizedText subtitle, core::LocalizedText actionTitle,
                             std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {pillWidth, pillHeight}; }
    // The button's capsule, in this widget's coordinates.
    QRect buttonRect() const;
};

}  // namespace lumora::onboarding
