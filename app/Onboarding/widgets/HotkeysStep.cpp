/*
 * Shows an onboarding step in which the user holds a key to talk and then reads a reply. The view
 * takes what it displays from the shared HotkeysStepModel and its reveal object: both notify it
 * through observers, and refresh then sets the widgets anew from their current values. Input flows
 * the other way, from the chip, the pill and Continue into the model through weak pointers. A
 * third observer, on the hotkey bindings, keeps the key hints up to date. The observers are added
 * once the widgets exist and given up in the destructor.
 */
#include "Onboarding/widgets/HotkeysStep.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "Analytics/ScreenTrackingModifier.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "Foundation/Whitespace.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Onboarding/BotReplyReveal.h"
#include "Onboarding/HotkeysStepModel.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/widgets/KeyboardBackdrop.h"
#include "Onboarding/widgets/OnboardingChrome.h"
#include "Onboarding/widgets/PermissionPromptPill.h"
#include "UI/Palette.h"
#include "UI/widgets/Bubbles.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ComposerChip.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::onboarding {

using Stage = HotkeysStepModel::Stage;

namespace hotkeysstep {

// The 285-point stage: keyboard at the top centre (40 in from the sides, 20 up),
// the pill 100 down, the chip 64 down; clipped to its box.
class StageArea final : public QWidget {
public:
    // All three have to be set before the first resize, because resizeEvent uses them without a
    // null check.
    KeyboardBackdropView* keyboard = nullptr;
    QWidget* pill = nullptr;
    QWidget* chip = nullptr;
    explicit StageArea(QWidget* parent) : QWidget(parent) { setFixedHeight(285); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // At a width of 900, `inner` is 820, the keyboard is held to 640 and starts at 40 + 90 =
        // 130. At 720 it fills `inner` exactly and starts at 40. Below 80 the width stays at 0 and
        // does not go negative.
        const int inner = std::max(0, width() - 80);
        const int keyboardWidth = std::min(inner, 640);
        keyboard->setGeometry(40 + (inner - keyboardWidth) / 2, -20, keyboardWidth, 285);
        pill->setGeometry((width() - pill->width()) / 2, 100, pill->width(), pill->height());
        const QSize chipSize = chip->sizeHint();
        // The outer limit wins over the 420 minimum: a hint of 300 gives 420 in a stage 900 wide,
        // but only 360 in one 400 wide.
        const int chipWidth = std::min(width() - 40, std::max(chipSize.width(), 420));
        chip->setGeometry((width() - chipWidth) / 2, 64, chipWidth, chipSize.height());
    }
};

}  // namespace hotkeysstep

// The plain widget and effect pointers do not own: Qt's parent tree deletes those objects. The
// tokens are kept because the observers have to be given up before the view goes.
struct HotkeysStepView::Parts {
    QWidget* titledHeader = nullptr;
    QWidget* plainHeader = nullptr;
    hotkeysstep::StageArea* stage = nullptr;
    QLabel* reply = nullptr;
    ui::ComposerChip* chip = nullptr;
    OnboardingActionButton* continueButton = nullptr;
    std::vector<QShortcut*> defaultAction;  // Return and Enter
    QGraphicsOpacityEffect* actionOpacity = nullptr;
    QGraphicsOpacityEffect* replyOpacity = nullptr;
    std::unique_ptr<uicomponents::AnimationDriver> fade;
    uicomponents::AnimatedValue spokenProgress;
    // Empty until the first refresh, which is how refresh tells the initial state, set at once,
    // from a later change, which fades.
    std::optional<bool> shownSpoke;
    concurrencykit::ChangeObservers::Token modelToken = 0;
    concurrencykit::ChangeObservers::Token revealToken = 0;
    concurrencykit::Token desktopToken;
    QLabel* desktopNote = nullptr;  // what works instead, where the desktop binds no talk key
    OnboardingFooterCaption* caption = nullptr;
    analytics::ScreenTrackingModifier tracking{core::AnalyticsScreens::onboardingHotkeys};
};

HotkeysStepView::HotkeysStepView(std::shared_ptr<HotkeysStepModel> model, bool isAdvancing, OnboardingStepPosition position,
                                 QWidget* parent)
    : QWidget(parent), model_(std::move(model)), isAdvancing_(isAdvancing), parts_(std::make_unique<Parts>()) {
    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 78, 0, 0);
    std::optional<core::LocalizedText> stepLabel;
    // A count of zero stands for no known position, and both headers then go without a step label.
    if (position.count > 0) stepLabel = onboarding__hotkeys__step_label(position.number, position.count);
    parts_->titledHeader = new OnboardingStepHeader(stepLabel, onboardingText("onboarding__hotkeys__let_me_hear_you"));
    parts_->plainHeader = new OnboardingStepHeader(stepLabel, std::nullopt);
    headerColumn->addWidget(parts_->titledHeader);
    headerColumn->addWidget(parts_->plainHeader);

    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    auto* stage = new hotkeysstep::StageArea(content);
    parts_->stage = stage;
    stage->keyboard = new KeyboardBackdropView(stage);
    stage->keyboard->setIndicatorKey(hotkeys::ModifierKey::rightControl);
    stage->keyboard->setKeyboardLayout(hotkeys::HotkeyBindings::shared()->keyboardLayout());
    // The widget callbacks hold the model weakly and do nothing once it is gone. `model_` is the
    // view's one strong reference.
    std::weak_ptr<HotkeysStepModel> weak = model_;
    stage->pill = new PermissionPromptPillView(onboardingText("onboarding__hotkeys__microphone_permission_title"),
                                               onboardingText("onboarding__hotkeys__microphone_permission_subtitle"),
                                               onboardingText("onboarding__hotkeys__allow"),
                                               [weak] {
                                                   // The stage is checked again at the click, so a
                                                   // press that arrives after the stage has moved on
                                                   // does not open the system settings.
                                                   auto self = weak.lock();
                                                   if (self && self->stage() == Stage::permissionDenied)
                                                       self->openSystemSettings();
                                               },
                                               stage);
    stage->pill->setObjectName(QStringLiteral("hotkeysPermissionPill"));
    ui::ComposerChip::Actions actions;
    actions.onMicPress = [weak] {
        if (auto self = weak.lock()) self->handleHotkeyPress();
    };
    actions.onMicRelease = [weak] {
        if (auto self = weak.lock()) self->handleHotkeyRelease();
    };
    // Nothing is awaited: co_return is there to make the lambda the coroutine that `onSubmit`
    // expects.
    actions.onSubmit = [weak]() -> concurrencykit::Task<void> {
        if (auto self = weak.lock()) self->submitChipText();
        co_return;
    };
    // The text lives in the model: reads and edits both go through this binding, and a model that
    // is gone reads as an empty string.
    parts_->chip = new ui::ComposerChip(
        uicomponents::Binding<std::string>{[weak] { auto self = weak.lock(); return self ? self->chipText() : std::string(); },
                                           [weak](std::string text) {
                                               if (auto self = weak.lock()) self->setChipText(std::move(text));
                                           }},
        std::move(actions));
    parts_->chip->setObjectName(QStringLiteral("hotkeysChip"));
    parts_->chip->setListeningPlaceholder(QString::fromStdString(onboardingText("onboarding__hotkeys__say_hi").resolved()));
    parts_->chip->setHasAudioInput(true);
    parts_->chip->setHotkey(onboardingHotkeyTestID());
    parts_->chip->setCanHoverCommit(false);
    // Two pointers with different uses: `stage->chip` is what bubbleShadow returns, and it is the
    // one positioned, shown and hidden; `parts_->chip` is the chip itself, which receives mode,
    // text and art.
    stage->chip = ui::bubbleShadow(parts_->chip, stage);
    contentColumn->addWidget(stage);

    parts_->reply = new QLabel(content);
    parts_->reply->setWordWrap(true);
    parts_->reply->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    parts_->reply->setFont(uicomponents::systemFont(40, QFont::Bold));
    QPalette palette = parts_->reply->palette();
    palette.setColor(QPalette::WindowText, ui::qColor(ui::Color::Label::primary));
    parts_->reply->setPalette(palette);
    // The fixed width lets refresh measure the wrapped reply even before any layout has run.
    parts_->reply->setFixedWidth(600);
    parts_->reply->setMaximumHeight(376);
    parts_->reply->setContentsMargins(0, 40, 0, 0);
    contentColumn->addWidget(parts_->reply, 0, Qt::AlignHCenter);
    // A widget can carry only one graphics effect and takes ownership of it. Reply and action row
    // have one each because their opacity ranges differ.
    parts_->replyOpacity = new QGraphicsOpacityEffect(parts_->reply);
    parts_->reply->setGraphicsEffect(parts_->replyOpacity);
    parts_->fade = std::make_unique<uicomponents::AnimationDriver>(this);
    contentColumn->addStretch();

    auto* actionRow = new QWidget;
    auto* row = new QHBoxLayout(actionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new OnboardingPressEnterHint);
    parts_->continueButton = new OnboardingActionButton(onboardingText("onboarding__continue"), false, isAdvancing_, [weak] {
        if (auto self = weak.lock()) self->continueToNextStep();
    });
    parts_->continueButton->setObjectName(QStringLiteral("hotkeysContinue"));
    // Continue is the screen's default action: Return presses it wherever the
    // focus is in the window, and only while it can be pressed, so until then
    // Return stays with the chip's text field.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        QObject::connect(shortcut, &QShortcut::activated, parts_->continueButton, [button = parts_->continueButton] {
            if (button->isEnabled()) button->click();
        });
        parts_->defaultAction.push_back(shortcut);
    }
    row->addWidget(parts_->continueButton);
    parts_->actionOpacity = new QGraphicsOpacityEffect(actionRow);
    actionRow->setGraphicsEffect(parts_->actionOpacity);
    auto* footer = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 40, 0, 0);
    parts_->desktopNote = new QLabel;
    parts_->desktopNote->setObjectName(QStringLiteral("hotkeysDesktopNote"));
    parts_->desktopNote->setTextFormat(Qt::PlainText);
    parts_->desktopNote->setWordWrap(true);
    parts_->desktopNote->setFont(uicomponents::systemFont(12));
    {
        QPalette palette = parts_->desktopNote->palette();
        palette.setColor(QPalette::WindowText, ui::qColor(ui::Color::Label::secondary));
        parts_->desktopNote->setPalette(palette);
    }
    parts_->desktopNote->hide();
    footerColumn->addWidget(parts_->desktopNote);
    parts_->caption = new OnboardingFooterCaption(onboardingText("onboarding__hotkeys__caption"));
    footerColumn->addWidget(new OnboardingFooterBar(parts_->caption, actionRow));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingStepLayout(header, content, footer));

    // Registered only after the widgets are built, since refresh uses them without null checks.
    // Both callbacks capture `this`, so they must be removed before the view is gone.
    parts_->modelToken = model_->addObserver([this] { refresh(); });
    parts_->revealToken = model_->reveal().addObserver([this] { refresh(); });
    // Where the desktop binds the talk key, the key it bound.
    const auto bindings = hotkeys::HotkeyBindings::shared();
    // Holds the bindings weakly: this callback is handed to the bindings themselves, and a strong
    // pointer in it could keep them alive for good. The widget pointers are plain, so the callback
    // must not run after the widgets are deleted.
    const auto showKey = [chip = parts_->chip, note = parts_->desktopNote, caption = parts_->caption,
                          weakBindings = std::weak_ptr<hotkeys::HotkeyBindings>(bindings)] {
        const auto bindings = weakBindings.lock();
        const auto trigger = bindings ? bindings->desktopTrigger(onboardingHotkeyTestID()) : std::nullopt;
        chip->setPlaceholder(trigger ? onboarding__hotkeys__hold_key_to_talk(*trigger)
                                     : onboardingText("onboarding__hotkeys__hold_right_command_to_talk"));
        caption->setCaption(onboarding__hotkeys__caption(trigger));
        // Where the desktop binds no talk key: what works instead.
        const char* key = nullptr;
        using Notice = hotkeys::HotkeyBindings::DesktopNotice;
        const Notice notice = bindings ? bindings->desktopNotice() : Notice::none;
        if (notice == Notice::noGlobalShortcuts) key = "onboarding__hotkeys__no_desktop_shortcuts";
        if (notice == Notice::modifierAloneRefused) key = "onboarding__hotkeys__modifier_alone_refused";
        note->setText(key ? QString::fromStdString(onboardingText(key).resolved()) : QString());
        note->setVisible(key != nullptr);
    };
    parts_->desktopToken = bindings->observeDesktop(showKey);
    // The observer covers later changes; this call fills in placeholder, caption and note for the
    // state as it is now.
    showKey();
    refresh();
}

// The model is shared and may outlive the view, so observers left in it would call into a
// destroyed object. The desktop token is dropped here, while the chip, note and caption that its
// callback points to still exist; the base class deletes them afterwards.
HotkeysStepView::~HotkeysStepView() {
    model_->removeObserver(parts_->modelToken);
    model_->reveal().removeObserver(parts_->revealToken);
    parts_->desktopToken = {};
}

// Runs on every notification from the model or the reveal. Everything up to the `shownSpoke` check
// may be repeated freely; what follows is meant for a change of `spoke` alone.
void HotkeysStepView::refresh() {
    const auto stage = model_->stage();
    const auto& reveal = model_->reveal();
    const bool spoke = reveal.characterSpoke();
    parts_->titledHeader->setVisible(!spoke);
    parts_->plainHeader->setVisible(spoke);
    parts_->stage->setVisible(!spoke);
    parts_->reply->setVisible(spoke);
    parts_->reply->setText(QString::fromStdString(reveal.displayed()));
    // The box is as tall as the whole reply from its first character on: the
    // lines type into place, and the layout never keeps an older, shorter height.
    const QMargins margins = parts_->reply->contentsMargins();
    // Measures the accumulated text, not the part displayed so far. With side margins of 0 it
    // wraps at 600, and the 100000 leaves the height practically unbounded. Text 144 high plus the
    // top margin of 40 gives 184; text 400 high would give 440 and is capped at the maximum of
    // 376.
    const int replyHeight = QFontMetrics(parts_->reply->font())
                                .boundingRect(QRect(0, 0, parts_->reply->width() - margins.left() - margins.right(), 100000),
                                              Qt::TextWordWrap | Qt::AlignHCenter, QString::fromStdString(reveal.accumulated()))
                                .height() +
                            margins.top() + margins.bottom();
    parts_->reply->setMinimumHeight(std::min(replyHeight, parts_->reply->maximumHeight()));
    auto* keyboard = parts_->stage->keyboard;
    keyboard->setDimmed(stage == Stage::requestingPermission || stage == Stage::permissionDenied);
    keyboard->setPressed(stage == Stage::hotkeyHeld);
    parts_->stage->pill->setVisible(stage == Stage::permissionDenied);
    // Chip and pill are never shown together: the pill belongs to `permissionDenied` and the chip
    // to these three stages. While permission is being requested, only the dimmed keyboard is
    // left.
    parts_->stage->chip->setVisible(stage == Stage::waitingForHotkey || stage == Stage::hotkeyHeld || stage == Stage::confirmed);
    parts_->chip->setMode(stage == Stage::hotkeyHeld ? ui::ComposerChipMode::listening : ui::ComposerChipMode::input);
    parts_->chip->setCharacterArt(model_->characterArt());
    parts_->chip->setVoiceActivity(model_->voiceActivity());
    // Text made only of whitespace counts as empty and cannot be submitted.
    parts_->chip->setCanSubmit(!platform::trimmedWhitespace(model_->chipText()).empty());
    parts_->continueButton->setEnabled(spoke && !isAdvancing_);
    // Has to follow the line above, as the shortcuts copy the button's new state. An enabled
    // shortcut would take Return away from the chip's text field.
    for (auto* shortcut : parts_->defaultAction) shortcut->setEnabled(parts_->continueButton->isEnabled());
    // Notifications also arrive while the reply types out; without this return, each of them would
    // start the fade again. An empty `shownSpoke` equals neither true nor false, so the first
    // refresh gets past it.
    if (parts_->shownSpoke == spoke) return;
    // Must be read before the next line fills `shownSpoke`, or no refresh would count as the
    // first.
    const bool first = !parts_->shownSpoke;
    parts_->shownSpoke = spoke;
    // One frame of the fade; the result tells the driver whether another is needed. The reply runs
    // from 0 to 1 while the action row runs from 0.4 to 1: at 0.5 the row is at 0.7, so Continue
    // stays faintly visible even while it is disabled.
    const auto apply = [this](uicomponents::Instant now) {
        const double value = parts_->spokenProgress.value(now);
        parts_->replyOpacity->setOpacity(value);
        parts_->actionOpacity->setOpacity(0.4 + 0.6 * value);
        return parts_->spokenProgress.isAnimating(now);
    };
    // A view built when the reply has already begun starts at full opacity, with no fade.
    if (first) {
        parts_->spokenProgress.setImmediately(spoke ? 1 : 0);
        apply(parts_->fade->now());
        return;
    }
    // Only the opacity is animated; headers, stage and reply have already switched visibility
    // above.
    parts_->spokenProgress.animateTo(spoke ? 1 : 0, uicomponents::Curve::easeInOut(spokenFade), parts_->fade->now());
    parts_->fade->run(apply);
}

bool HotkeysStepView::isFading() const { return parts_->fade->isRunning(); }

const analytics::ScreenTrackingModifier& HotkeysStepView::tracking() const { return parts_->tracking; }

void HotkeysStepView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    parts_->tracking.viewDidAppear();
}

void HotkeysStepView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    parts_->tracking.viewDidDisappear();
}

void registerHotkeysStepView() {
    registerOnboardingViewMaker(OnboardingStepID::hotkeys,
                                [](OnboardingStep& step, const OnboardingStepContext& context) -> AnyOnboardingView {
                                    // A step of another type yields an empty view. The successful
                                    // cast is also what justifies the unchecked
                                    // static_pointer_cast below.
                                    auto* hotkeys = dynamic_cast<HotkeysStepModel*>(&step);
                                    if (!hotkeys) return {};
                                    return static_cast<QWidget*>(new HotkeysStepView(
                                        std::static_pointer_cast<HotkeysStepModel>(hotkeys->shared_from_this()),
                                        context.isAdvancing, context.position));
                                });
}

}  // namespace lumora::onboarding
