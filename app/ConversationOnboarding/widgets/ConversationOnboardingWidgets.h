#pragma once

// The conversation onboarding's two panels and their views: the head pill
// (a click-through capsule pinned above the character's head) and the
// memory card (a panel placed once beside the character, moved by its
// background, read, edited and confirmed in place). Server and roster text
// is shown as plain text: the card's facts are QTextLayout format ranges,
// never HTML. Main thread only.

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConversationOnboarding/ConversationOnboardingPanels.h"
#include "UI/Onboarding/MemoryCard.h"
#include "UI/Onboarding/Spotlight.h"
#include "UIComponents/Animation.h"
#include "WindowManagement/WindowPlacement.h"
#include "WindowManagement/widgets/Panels.h"

class QGraphicsOpacityEffect;
class QPlainTextEdit;
class QTextLayout;

namespace lumora::uicomponents {
class AnimationDriver;
}

namespace lumora::windowmanagement {
class KeyablePanel;
class PinnedChildWindow;
}  // namespace lumora::windowmanagement
namespace lumora::windowsystem {
class QtManagedWindow;
}

namespace lumora::conversationonboarding {

using windowmanagement::currentScreens;
using windowmanagement::ScreenList;

// The pill: the right-click image and its text, or the hold-to-talk text,
// strong runs brighter, on one line in a capsule. A new content on screen
// cross-fades with the old one over 0.18 s.
class OnboardingHeadPillView final : public QWidget {
public:
    explicit OnboardingHeadPillView(HeadPillContent content, QWidget* parent = nullptr);
    ~OnboardingHeadPillView() override;
    void setContent(HeadPillContent content);
    // How far the shown content has come in (1: settled).
    double crossFade() const;
    const HeadPillContent& content() const noexcept { return content_; }
    // The label's runs, and whether each is strong.
    struct Run {
        QString text;
        bool strong = false;
    };
    const std::vector<Run>& runs() const noexcept { return runs_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void paintPill(QPainter& painter);
    HeadPillContent content_;
    std::vector<Run> runs_;
    QPixmap leaving_;
    uicomponents::AnimatedValue crossFade_{1};
    std::unique_ptr<uicomponents::AnimationDriver> driver_;
};

class OnboardingHeadPillPanel final : public HeadPillPresenting {
public:
    OnboardingHeadPillPanel();
    ~OnboardingHeadPillPanel() override;
    void show(const HeadPillContent& content, const std::shared_ptr<windowsystem::ManagedWindow>& characterWindow) override;
    void hide() override;

    QWidget* panel() const noexcept { return panel_.get(); }
    OnboardingHeadPillView* view() const noexcept { return view_; }
    const std::optional<HeadPillContent>& shownContent() const noexcept { return shownContent_; }
    // Panels made so far, for tests of the in-place update.
    int panelsMade() const noexcept { return panelsMade_; }

private:
    std::unique_ptr<QWidget> panel_;
    std::shared_ptr<windowsystem::QtManagedWindow> window_;
    OnboardingHeadPillView* view_ = nullptr;
    std::unique_ptr<windowmanagement::PinnedChildWindow> attachment_;
    std::optional<HeadPillContent> shownContent_;
    int panelsMade_ = 0;
};

// The card's text with its facts set apart: lime, violet, lime … by place.
class MemoryCardTextView final : public QWidget {
public:
    MemoryCardTextView(ui::MemoryCard card, qreal width, QWidget* parent = nullptr);
    ~MemoryCardTextView() override;
    QSize sizeHint() const override;
    // The fact ranges in UTF-16 units of the shown text, by place.
    const std::vector<std::pair<int, int>>& factRanges() const noexcept { return factRanges_; }
    // Where the fact at `place` is drawn, in this widget's coordinates.
    QRectF factRect(std::size_t place) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QTextLayout> layout_;
    std::vector<std::pair<int, int>> factRanges_;
    qreal width_;
    qreal height_ = 0;
};

// The editor: the draft (focused when shown) and the save button, which is
// off while the draft holds only white space and hands the draft as typed.
class MemoryEditView final : public QWidget {
public:
    MemoryEditView(const QString& draft, std::function<void(const std::string&)> onSave, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const noexcept { return editor_; }
    QAbstractButton* saveButton() const noexcept { return save_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();
    QPlainTextEdit* editor_ = nullptr;
    QAbstractButton* save_ = nullptr;
    std::function<void(const std::string&)> onSave_;
};

// The card: close button and title, then the card (a button that opens the
// editor) or the editor; it follows the model and reports what shows. On
// screen, a new content fades in over 0.18 s while the old one fades out.
class OnboardingMemoryCardView final : public QWidget {
public:
    OnboardingMemoryCardView(std::shared_ptr<ui::InteractiveOnboardingModel> model,
                             std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics, QWidget* parent = nullptr);
    ~OnboardingMemoryCardView() override;
    QAbstractButton* closeButton() const noexcept { return close_; }
    QAbstractButton* cardButton() const noexcept { return cardButton_; }
    MemoryCardTextView* textView() const noexcept { return text_; }
    MemoryEditView* editView() const noexcept { return edit_; }
    void refresh();
    // The content's opacity as it fades in (1: settled), and the old one's as it fades out (0: gone).
    double contentOpacity() const;
    double leavingOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<ui::InteractiveOnboardingModel> model_;
    std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics_;
    concurrencykit::ChangeObservers::Token token_ = 0;
    QAbstractButton* close_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* cardButton_ = nullptr;
    MemoryCardTextView* text_ = nullptr;
    MemoryEditView* edit_ = nullptr;
    std::optional<ui::MemoryCard> shownCard_;
    bool shownEditor_ = false;
    void fadeContentIn();
    QPointer<QGraphicsOpacityEffect> contentEffect_;
    QPixmap leaving_;
    QPoint leavingAt_;
    uicomponents::AnimatedValue contentFade_{1};
    std::unique_ptr<uicomponents::AnimationDriver> fadeDriver_;
};

class OnboardingMemoryCardPanel final : public QObject, public MemoryCardPresenting {
public:
    // None: the process's analytics.
    explicit OnboardingMemoryCardPanel(std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics = nullptr);
    ~OnboardingMemoryCardPanel() override;
    void show(const std::shared_ptr<ui::InteractiveOnboardingModel>& model,
              const std::shared_ptr<windowsystem::ManagedWindow>& characterWindow) override;
    void hide() override;

    windowmanagement::KeyablePanel* panel() const noexcept { return panel_.get(); }
    OnboardingMemoryCardView* view() const noexcept { return view_; }
    const windowsystem::Point& topLeft() const noexcept { return topLeft_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePanel(const std::shared_ptr<ui::InteractiveOnboardingModel>& model);
    void rememberTopLeft();
    void restoreTopLeft();
    void removeObservers();

    std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics_;
    std::unique_ptr<windowmanagement::KeyablePanel> panel_;
    OnboardingMemoryCardView* view_ = nullptr;
    std::weak_ptr<ui::InteractiveOnboardingModel> model_;
    bool monitoring_ = false;
    bool restoring_ = false;
    windowsystem::Point topLeft_;
};

}  // namespace lumora::conversationonboarding
