#pragma once

// The shared look of the first-run screens: a three-slot frame, the header
// with step label and title, the footer row with its caption, the white
// capsule button and the press-Enter hint. Main thread.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "CoreBase/StringTable.h"

class QLabel;
class QTimer;

namespace lumora::onboarding {

// Header along the top, content filling the rest, footer along the bottom. A
// null header or footer adds no inset and no margin.
class OnboardingStepLayout : public QWidget {
public:
    OnboardingStepLayout(QWidget* header, QWidget* content, QWidget* footer, QWidget* parent = nullptr);
};

class OnboardingStepHeader : public QWidget {
public:
    OnboardingStepHeader(std::optional<core::LocalizedText> stepLabel, std::optional<core::LocalizedText> title,
                         QWidget* parent = nullptr);
};

// The leading view, a flexible gap, and the action against the trailing edge.
class OnboardingFooterBar : public QWidget {
public:
    OnboardingFooterBar(QWidget* leading, QWidget* action, QWidget* parent = nullptr);
};

// Hidden, and so taking no room in the row, without a caption.
class OnboardingFooterCaption : public QWidget {
public:
    explicit OnboardingFooterCaption(std::optional<core::LocalizedText> caption, QWidget* parent = nullptr);
    // Another text in the same place (a caption made without one stays hidden).
    void setCaption(const core::LocalizedText& caption);

private:
    QLabel* text_ = nullptr;
};

class OnboardingActionButton : public QAbstractButton {
public:
    OnboardingActionButton(core::LocalizedText title, bool expandsToFitTitle, bool isLoading, std::function<void()> action,
                           QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const noexcept { return isLoading_; }
    // The text of "onboarding__loading" while loading, otherwise empty; also
    // given to assistive technology as the description.
    QString accessibleValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    core::LocalizedText title_;
    bool expandsToFitTitle_;
    bool isLoading_ = false;
    QTimer* spin_;
    int spinStep_ = 0;
};

// "Press Enter to continue", the key name in semibold, and the return symbol.
class OnboardingPressEnterHint : public QWidget {
public:
    explicit OnboardingPressEnterHint(QWidget* parent = nullptr);
};

}  // namespace lumora::onboarding
