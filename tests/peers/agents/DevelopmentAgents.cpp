/*
 * Two scripted agents stand on the backend's port for as long as this object lives. The
 * constructor prepares the character controller's answer before it registers the scripts, each
 * under its slug, and the destructor takes both slugs off again.
 */
#include "tests/peers/agents/DevelopmentAgents.h"

namespace lumora::peers {

namespace {

constexpr const char* kAccount = "account-agent";
constexpr const char* kCharacterController = "character-controller";

}  // namespace

DevelopmentAgents::DevelopmentAgents(BackendPeer& backend)
    : backend_(backend),
      account_({.slug = kAccount, .instance = {}}),
      characterController_({.slug = kCharacterController,
                            .instance = {},
                            .state = {{"phone", {{"enabled", false}}}, {"typing", {{"enabled", false}}}}}) {
    // The report's reply carries nothing the app reads.
    characterController_.answer("reportCharacterVisualState", AgentChannelPeer::Answer::success(nullptr));
    backend_.serveAgents(account_.script(), kAccount);
    backend_.serveAgents(characterController_.script(), kCharacterController);
}

DevelopmentAgents::~DevelopmentAgents() {
    // A null script erases the slug's entry. Sockets already open hold a shared pointer to the
    // script they began with.
    backend_.serveAgents(nullptr, kAccount);
    backend_.serveAgents(nullptr, kCharacterController);
}

}  // namespace lumora::peers
