#pragma once

// The session's diary, which the composition root adds to each session: its
// live client over the session's backend facade (made on first use; its
// memory reset is the session's), the diary badge's status model over that
// client and the diary window's stores. The session's shutdown clears the
// client's cached snapshots. Main thread only.

#include <memory>
#include <optional>

#include "CharacterDiary/DiaryClient.h"
#include "ConcurrencyKit/Task.h"
#include "MainSession/MainCoordinator.h"

namespace lumora::characterdiary {
struct DiaryFeature;
}
namespace lumora::core {
struct AnimationCharacter;
template <class Feature>
class Store;
}  // namespace lumora::core
namespace lumora::ui {
class DiaryStatusModel;
}

namespace lumora::app {

class SessionDiary final : public ui::SessionPart {
    struct Private {};

public:
    // The diary of `main`'s session, added to the session on first use.
    static std::shared_ptr<SessionDiary> of(ui::MainCoordinator& main);
    SessionDiary(Private, std::weak_ptr<ui::MainCoordinator> main, std::shared_ptr<core::AuthorizedAPI> api);
    ~SessionDiary() override;

    // The session's diary over the backend facade, made on first use.
    const characterdiary::DiaryClient& client();
    // The diary badge over `client()`, made on first use.
    const std::shared_ptr<ui::DiaryStatusModel>& statusModel();
    // The diary window's store: a new one per call, for the character's id
    // and title, over `client` or else the session's own diary client.
    std::shared_ptr<core::Store<characterdiary::DiaryFeature>> makeStore(
        const core::AnimationCharacter& character, std::optional<characterdiary::DiaryClient> client = std::nullopt);

    // Clears the diary's cached snapshots.
    concurrencykit::Task<void> shutdown() override;

private:
    std::weak_ptr<ui::MainCoordinator> main_;
    std::shared_ptr<core::AuthorizedAPI> api_;
    std::shared_ptr<characterdiary::DiaryClient> client_;
    std::shared_ptr<ui::DiaryStatusModel> statusModel_;
};

}  // namespace lumora::app
