/*
 * Builds the companion pane from the view model's dependencies and keeps it in step with four
 * observed sources: the view model, the theme settings, the character store and the window
 * coordinator. A view model change rebuilds the form only when the objects it was built from
 * differ; roster and theme changes refresh the row and the banner in place. Picking a character
 * only calls the view model, and the new state comes back through the observers. The observers
 * capture the pane by bare pointer, so each registration has to be undone before the pane or the
 * observed object is let go.
 */
#include "Settings/widgets/CompanionPane.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Core/Analytics/AnalyticsScreens.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Characters/ThemeSettings.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/widgets/MemoryResetControl.h"
#include "Settings/widgets/TelegramConnectorView.h"
#include "UI/Palette.h"
#include "UI/widgets/Banners.h"
#include "UI/Seasonal/ThemeBanner.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::settings {

namespace uic = uicomponents;
using ui::Color;
using ui::qColor;

// Returns a copy. An id missing from the roster counts as no selection: with a roster of a and b,
// the id "c" gives a, as does no id at all. An empty roster gives nothing, whatever the id.
std::optional<core::AnimationCharacter> displayedCharacter(const std::vector<core::AnimationCharacter>& characters,
                                                           const std::optional<std::string>& selectedId) {
    if (selectedId) {
        for (const auto& character : characters) {
            if (character.id == *selectedId) return character;
        }
    }
    if (characters.empty()) return std::nullopt;
    return characters.front();
}

// MARK: Character row

CompanionRow::CompanionRow(std::string characterTitle, std::shared_ptr<MemoryConnectorViewModel> memoryViewModel, OnSelect onSelect,
                           QWidget* parent)
    : SettingsRow(new QWidget, nullptr, parent), onSelect_(std::move(onSelect)) {
    auto* identity = new QHBoxLayout(label());
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(8);
    avatar_ = new ui::CharacterAvatar(std::nullopt);
    avatar_->setFixedSize(26, 26);
    avatar_->setCircular(true);
    identity->addWidget(avatar_, 0, Qt::AlignVCenter);
    // Titles from the roster are shown as they are.
    menu_ = new SettingsMenuButton(QString(), qColor(Color::Label::primary), [this](QMenu& menu) { fill(menu); });
    identity->addWidget(menu_, 0, Qt::AlignVCenter);
    // The control's confirming state lives in this row, through the binding. The title is handed
    // over once and setRoster does not renew it; the pane makes a new row when the current
    // character's id changes.
    reset_ = new MemoryResetControl(uic::Binding<bool>::over(isConfirmingReset_), std::move(characterTitle), std::move(memoryViewModel));
    setTrailing(reset_);
}

CompanionRow::~CompanionRow() = default;

void CompanionRow::setRoster(std::vector<core::AnimationCharacter> characters, std::optional<std::string> selectedId) {
    characters_ = std::move(characters);
    selectedId_ = std::move(selectedId);
    const auto shown = displayedCharacter(characters_, selectedId_);
    menu_->setValue(shown ? QString::fromStdString(shown->title) : QString());
    // No character, or one without media, passes an empty URL on, so the previous character's
    // picture address does not linger.
    avatar_->setURL(shown && shown->media ? shown->media->avatar : std::nullopt);
}

void CompanionRow::fill(QMenu& menu) {
    for (const auto& character : characters_) {
        // The mark follows the selected id, not the character shown. Without a selection the
        // button names the first character, yet no entry is marked. The callback keeps its own
        // copy of the character, so a setRoster call meanwhile cannot change what the entry
        // selects.
        QAction* action = SettingsMenuButton::addEntry(menu, QString::fromStdString(character.title), selectedId_ == character.id,
                                                       [this, character] {
                                                           if (onSelect_) onSelect_(character);
                                                       });
        action->setData(QString::fromStdString(character.id));
    }
}

// MARK: Pane

CompanionPane::CompanionPane(std::shared_ptr<core::ThemeSettings> themes, std::shared_ptr<SettingsViewModel> viewModel, QWidget* parent)
    : QWidget(parent), themes_(std::move(themes)), viewModel_(std::move(viewModel)), tracking_(core::AnalyticsScreens::settingsCompanion) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    // The stretch stays last: rebuild() inserts its widgets from index 0, so they sit above it at
    // the top of the pane.
    column_->addStretch(1);
    if (themes_) themesObserver_ = themes_->addObserver([this] { rebuildBanner(); });
    viewModelChanged();
    observer_ = viewModel_->addObserver([this] { viewModelChanged(); });
}

// The pane shares these objects with others, so they can outlive it and would then call into a
// destroyed pane. The coordinator is held weakly and may already be gone, in which case there is
// nothing to unregister.
CompanionPane::~CompanionPane() {
    viewModel_->removeObserver(observer_);
    if (themes_) themes_->removeObserver(themesObserver_);
    if (store_) store_->removeObserver(storeObserver_);
    if (auto coordinator = coordinator_.lock()) coordinator->removeObserver(coordinatorObserver_);
}

void CompanionPane::viewModelChanged() {
    const auto& dependencies = viewModel_->dependencies();
    // Without built_ the first call with no dependencies would compare nothing with nothing, count
    // as the same, and never create the sign-in note. The raw pointers are compared for identity
    // only and never followed.
    const bool same = built_ && dependencies.has_value() == builtCharacter_.has_value() &&
                      (!dependencies || (dependencies->currentCharacter.id == *builtCharacter_ &&
                                         dependencies->telegramConnectorViewModel.get() == builtTelegram_ &&
                                         dependencies->memoryConnectorViewModel.get() == builtMemory_ &&
                                         dependencies->characterStore == store_));
    if (!same) rebuild();
    followReloading();
}

void CompanionPane::clear() {
    // Deleting these four also deletes what sits inside them: the character row, the banner and
    // the messenger row. Those pointers are therefore only set to null below. Null entries are
    // fine for delete.
    for (QWidget* each : {static_cast<QWidget*>(signIn_), static_cast<QWidget*>(characterCard_), bannerSlot_, connectors_}) delete each;
    signIn_ = nullptr;
    characterCard_ = nullptr;
    row_ = nullptr;
    bannerSlot_ = nullptr;
    banner_ = nullptr;
    // Forgetting the banner's key makes the next rebuildBanner() fill the new slot, even when
    // character and switch position are unchanged.
    bannerCharacter_.reset();
    bannerOn_.reset();
    connectors_ = nullptr;
    messenger_ = nullptr;
    if (store_) store_->removeObserver(storeObserver_);
    store_.reset();
}

void CompanionPane::rebuild() {
    clear();
    built_ = true;
    const auto& dependencies = viewModel_->dependencies();
    builtCharacter_ = dependencies ? std::optional<std::string>(dependencies->currentCharacter.id) : std::nullopt;
    builtTelegram_ = dependencies ? dependencies->telegramConnectorViewModel.get() : nullptr;
    builtMemory_ = dependencies ? dependencies->memoryConnectorViewModel.get() : nullptr;
    int at = 0;
    if (!dependencies) {
        signIn_ = new QLabel(QString::fromStdString(settingsText("settings__companion__sign_in").resolved()));
        signIn_->setTextFormat(Qt::PlainText);
        signIn_->setFont(uic::systemFont(13));
        signIn_->setContentsMargins(16, 16, 16, 16);
        QPalette palette = signIn_->palette();
        palette.setColor(QPalette::WindowText, qColor(Color::Label::secondary));
        signIn_->setPalette(palette);
        column_->insertWidget(at, signIn_);
        // clear() has already let the store go, so in this state no roster is observed, and the
        // null row_ and bannerSlot_ turn rosterChanged() and rebuildBanner() into no-ops.
        return;
    }

    std::weak_ptr<SettingsViewModel> weak = viewModel_;
    characterCard_ = new SettingsCard;
    row_ = new CompanionRow(dependencies->currentCharacter.title, dependencies->memoryConnectorViewModel,
                            [weak](const core::AnimationCharacter& character) {
                                if (auto model = weak.lock()) model->selectCharacter(character);
                            });
    characterCard_->addRow(row_);
    column_->insertWidget(at++, characterCard_);

    // The banner's place; the banner itself follows the theme settings.
    bannerSlot_ = new QWidget;
    auto* slotLayout = new QVBoxLayout(bannerSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The slot holds the position between the character card and the connectors, so a banner can
    // come and go without working out an index in the column.
    column_->insertWidget(at++, bannerSlot_);

    connectors_ = new QWidget;
    auto* section = new QVBoxLayout(connectors_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    section->addWidget(new SettingsSectionHeader(settingsText("settings__connectors__title")));
    auto* card = new SettingsCard;
    if (dependencies->telegramConnectorViewModel) {
        messenger_ = new TelegramConnectorView(dependencies->currentCharacter.title, dependencies->currentCharacter.id,
                                               dependencies->telegramConnectorViewModel);
        card->addRow(messenger_);
    }
    section->addWidget(card);
    column_->insertWidget(at++, connectors_);

    // Kept as a shared pointer so that clear() unregisters from the very store observed here, even
    // after the view model has moved on to other dependencies.
    store_ = dependencies->characterStore;
    if (store_) storeObserver_ = store_->addObserver([this] { rosterChanged(); });
    // The observer reports later changes only, so the first roster and the first banner are put in
    // by hand.
    rosterChanged();
}

void CompanionPane::rosterChanged() {
    if (!row_) return;
    row_->setRoster(store_ ? store_->characters() : std::vector<core::AnimationCharacter>{}, viewModel_->selectedCharacterId());
    rebuildBanner();
}

void CompanionPane::rebuildBanner() {
    if (!bannerSlot_) return;
    const auto id = viewModel_->selectedCharacterId();
    const auto theme = id && themes_ ? themes_->theme(*id) : std::nullopt;
    // Present exactly when there is a theme. A theme in turn implies an id, which is what allows
    // *id to be read here and below.
    const std::optional<bool> isOn = theme ? std::optional<bool>(themes_->isThemeEnabled(*id)) : std::nullopt;
    // A new character gets a banner of its own; the same one only a new switch position.
    if (bannerCharacter_ == (theme ? id : std::nullopt) && bannerOn_ == isOn) return;
    delete banner_;
    banner_ = nullptr;
    bannerCharacter_ = theme ? id : std::nullopt;
    bannerOn_ = isOn;
    if (theme) {
        std::weak_ptr<core::ThemeSettings> weakThemes = themes_;
        // The click asks for the opposite of the position the banner was built with. The captured
        // value stays current because a changed position leads to a new banner.
        banner_ = new ui::ThemeBanner(theme->kind, ui::ThemeBannerStyle::settings, *isOn, [weakThemes, on = *isOn, characterId = *id] {
            if (auto themes = weakThemes.lock()) themes->setThemeEnabled(!on, characterId);
        });
        bannerSlot_->layout()->addWidget(banner_);
    }
    bannerSlot_->setVisible(banner_ != nullptr);
    // A new banner starts enabled, so a character switch already under way has to be applied to
    // it.
    followReloading();
}

bool CompanionPane::isReloading() const {
    auto coordinator = coordinator_.lock();
    return coordinator && coordinator->isReloadingCharacter();
}

// Runs on coordinator changes, view model changes and new banners. When the view model hands out
// another coordinator, the registration moves with it before the state is read; without a
// coordinator the pane counts as not reloading and stays enabled.
void CompanionPane::followReloading() {
    auto coordinator = viewModel_->coordinator();
    if (coordinator != coordinator_.lock()) {
        if (auto old = coordinator_.lock()) old->removeObserver(coordinatorObserver_);
        coordinator_ = coordinator;
        if (coordinator) coordinatorObserver_ = coordinator->addObserver([this] { followReloading(); });
    }
    const bool enabled = !isReloading();
    if (characterCard_) characterCard_->setEnabled(enabled);
    if (banner_) banner_->setEnabled(enabled);
}

void CompanionPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised or
    // restored. They are left out here and in hideEvent, so the two tracking calls stay paired.
    if (!event->spontaneous()) tracking_.viewDidAppear();
}

void CompanionPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) tracking_.viewDidDisappear();
}

}  // namespace lumora::settings
