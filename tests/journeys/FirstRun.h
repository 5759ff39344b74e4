#pragma once

// The first run of the built lumora as a person goes through it, on a
// Desktop: the backend, model-store and voice-agent peers the development
// build is pointed at (through its overrides in the desktop's config folder),
// then the onboarding: the age check, the web sign-in through the browser, the
// talk key held while the microphone says a phrase, and Continue once the
// character has replied. For the journeys and the benchmarks that meet the
// app once it shows its character.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/app/LumoraProcess.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/modelstore/ModelStorePeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/peers/xserver/TestDesktop.h"

namespace lumora::peers {
class Desktop;
class Person;
}

namespace lumora::journeys {

// The stand-in renderer's figure colour for a character, and the roster's first.
std::uint32_t figureTint(const std::string& characterId);
inline constexpr const char* firstCharacter = "asset-ivy";

class FirstRun {
public:
    explicit FirstRun(peers::Desktop& desktop);

    peers::BackendPeer& backend() { return backend_; }
    peers::VoiceAgentPeer& agent() { return agent_; }

    // The viewable top-level client window of `run` that `matches`, once there
    // (none when the bound passes or lumora ends).
    std::optional<peers::TestDesktop::TopLevel> windowOf(peers::LumoraProcess& run,
                                                        const std::function<bool(const peers::TestDesktop::TopLevel&)>& matches,
                                                        std::chrono::milliseconds bound = std::chrono::seconds(30));
    std::optional<peers::TestDesktop::TopLevel> onboardingWindow(peers::LumoraProcess& run);
    // What the screen shows where the window lies.
    std::vector<std::uint32_t> shown(const peers::TestDesktop::TopLevel& window);

    // The talk key held for a second while the phrase plays into the microphone.
    bool holdTalkKey(peers::Person& person);

    struct Onboarded {
        std::optional<peers::TestDesktop::TopLevel> character;  // the character window, its figure drawn
        bool continueUnderCharacter = false;  // Continue lay under the character window when clicked
        std::string failure;  // what went wrong, when `character` is none
    };
    // Through the onboarding to the character window.
    Onboarded throughOnboarding(peers::LumoraProcess& run, peers::Person& person);

private:
    static peers::VoiceAgentPeer::Options agentOptions();
    peers::Desktop& desktop_;
    peers::BackendPeer backend_;
    peers::ModelStorePeer models_{{LUMORA_MODEL_STORE_ROOT, {}}};
    peers::VoiceAgentPeer agent_{agentOptions()};
};

}  // namespace lumora::journeys
