#pragma once

// Keeps the character-controller agent told what the user sees the character
// doing. The renderer's scene state is reduced to four flags; the reporter
// sends them only when the selected scene is the loaded one, only when they
// differ from what the agent last accepted (or a resend was asked for), and
// never two reports at a time. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "CoreBase/CharacterTheme.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingContracts/SceneVisualState.h"

namespace lumora::core {

struct CharacterVisualState {
    bool popcorn = false;
    bool dancing = false;
    bool speaking = false;
    bool halloween = false;

    bool operator==(const CharacterVisualState&) const = default;

    // `themeKind` is the seasonal theme whose outfit the scene wears, if any.
    static CharacterVisualState from(const renderingcontracts::SceneVisualState& sceneState,
                                     std::optional<CharacterTheme::Kind> themeKind);
};

// Every key always present: "popcorn", "dancing", "speaking", "halloween".
void to_json(nlohmann::json& json, const CharacterVisualState& state);

class CharacterVisualStateReporter : public std::enable_shared_from_this<CharacterVisualStateReporter> {
    struct Token {};

public:
    // Sends one state; its failure is passed through.
    using Report = std::function<concurrencykit::Task<void>(CharacterVisualState)>;

    static std::shared_ptr<CharacterVisualStateReporter> make();
    explicit CharacterVisualStateReporter(Token);
    // Finishes the wake stream, so the report loop ends.
    ~CharacterVisualStateReporter();
    CharacterVisualStateReporter(const CharacterVisualStateReporter&) = delete;
    CharacterVisualStateReporter& operator=(const CharacterVisualStateReporter&) = delete;

    void selectScene(const std::string& sceneId);
    void sceneDidLoad(const std::string& sceneId);
    void sceneDidUnload(const std::string& sceneId);
    void setShown(const CharacterVisualState& state);
    void requestResend();

    // The report loop, started once; ends when the reporter is gone. Holds the reporter
    // weakly, so its owner decides how long it lives.
    concurrencykit::Task<void> run(Report report);

private:
    struct Wake {};
    static concurrencykit::Task<void> loop(std::weak_ptr<CharacterVisualStateReporter> weak,
                                           concurrencykit::AsyncStream<Wake> wakeups, Report report);
    // The state to send now, if the send rule holds.
    std::optional<CharacterVisualState> due() const;
    void wake() { wake_.yield(Wake{}); }

    std::optional<concurrencykit::AsyncStream<Wake>> wakeups_;
    concurrencykit::StreamContinuation<Wake> wake_;
    std::optional<std::string> selectedSceneId_;
    std::optional<std::string> loadedSceneId_;
    std::optional<CharacterVisualState> shown_;
    std::optional<CharacterVisualState> sent_;
    bool mustResend_ = false;
    const fernhollowlogger::Logger logger_{"agent-ws"};
};

}  // namespace lumora::core
