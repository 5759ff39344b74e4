#pragma once

// The application's item in the tray: the selected character's round avatar
// (22 points, drawn at twice the scale), no title and no menu of its own; a
// press opens or closes the quick menu just below it. While a bound
// conversation shares the screen or mutes the character, the item says so.
// Without a tray the factory gives no item and the surface has none. Main
// thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/ConversationSigns.h"

namespace lumora::core {
class CharacterStore;
}

namespace lumora::windowmanagement {

// The item as the widgets make it.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // The avatar for `url` (its placeholder until the picture is in the caches) as the icon.
    virtual void renderIcon(const std::optional<std::string>& url) = 0;
    // Where the item is on screen, bottom-left; none when the tray does not say.
    virtual std::optional<windowsystem::Rect> buttonFrame() const = 0;
    // The pointer's place, for an item whose place is unknown.
    virtual windowsystem::Point pointerLocation() const = 0;
    // The conversation's signs on the icon and in its tooltip; none: the plain icon.
    virtual void showSigns(const ConversationSigns& signs) = 0;
};

struct StatusItemKit {
    // None, or a null item: no tray.
    std::function<std::unique_ptr<StatusItem>(std::function<void()> onPress)> makeItem;
    // Puts the picture at the address into the image caches; failures are ignored.
    std::function<concurrencykit::Task<void>(std::optional<std::string> url)> loadImage;
};

class StatusItemSurface final : public ConversationBindingSurface, public std::enable_shared_from_this<StatusItemSurface> {
public:
    explicit StatusItemSurface(StatusItemKit kit);
    ~StatusItemSurface() override;

    void start() override { install(); }
    void stop() override {
        unbind();
        uninstall();
    }
    void phaseDidChange(const AppPhase& phase) override;

    // ConversationBindingSurface: the signs follow the bound conversation.
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) override;
    void unbind() override;
    // What the item shows now.
    const ConversationSigns& shownSigns() const noexcept { return shownSigns_; }

    void install();
    void uninstall();
    void toggleQuickMenu();
    void updateIcon();
    std::optional<std::string> currentAvatarURL() const;

    StatusItem* statusItem() const noexcept { return statusItem_.get(); }
    const std::optional<std::string>& renderedIconKey() const noexcept { return renderedIconKey_; }
    // The bottom centre of the item, or the pointer when its place is unknown.
    static windowsystem::Point menuAnchor(const StatusItem& item);

private:
    void observeCharacterStore(const AppPhase& phase);
    void armObservation();
    void stopObserving();
    void updateSigns();

    StatusItemKit kit_;
    std::unique_ptr<StatusItem> statusItem_;
    std::weak_ptr<core::CharacterStore> observedStore_;
    std::optional<concurrencykit::ChangeObservers::Token> storeToken_;
    std::uint64_t observationGeneration_ = 0;
    std::optional<std::string> renderedIconKey_;
    std::optional<concurrencykit::TaskHandle<void>> iconTask_;
    std::optional<ui::ConversationComposition> composition_;
    concurrencykit::Token signsToken_;
    std::uint64_t signsGeneration_ = 0;
    ConversationSigns shownSigns_;
};

}  // namespace lumora::windowmanagement
