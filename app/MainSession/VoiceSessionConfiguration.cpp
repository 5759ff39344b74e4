/*
 * Fills one start configuration from the app's config, the system info and the caller's character
 * id and token, keeping no state between calls. The start-request fields are filled in either way;
 * a developer address adds the connection on top of them.
 */
#include "MainSession/VoiceSessionConfiguration.h"

#include "Core/App/SystemInfo.h"
#include "Core/Config/AppConfig.h"
#include "Foundation/UUID.h"
#include "MainSession/ProductLinks.h"

namespace lumora::ui {

namespace pcp = pipecatconversationprovider;

pcp::ConversationStartConfiguration voiceSessionConfiguration(const core::AppConfig& config,
                                                              const core::SystemInfo& system,
                                                              const std::optional<std::string>& developmentAddress,
                                                              const std::string& characterId,
                                                              const std::string& sessionToken) {
    pcp::ConversationStartConfiguration configuration;
    configuration.host = config.apiURL;
    configuration.startPath = "api/voice/session";
    configuration.characterId = characterId;
    configuration.sttMode = pcp::PipecatSTTMode::ptt;
    configuration.preferredLanguages = system.locale.preferredLanguages;
    configuration.startRequestHeaders = {
        {"Authorization", "Bearer " + sessionToken},
        {"X-App-Language", system.locale.languageCode},
        {"X-App-Version", config.buildVersion},
        {"X-Platform", system.platform},
    };
    configuration.requestTimeout = 30.0;
    configuration.retryPolicy = pcp::ConversationRetryPolicy::make(10, 500, 8000, 0.2);
    if (developmentAddress) {
        configuration.connection =
            appendingPathComponent(*developmentAddress, "ws/" + characterId + "_" + platform::makeUUIDString());
    }
    return configuration;
}

}  // namespace lumora::ui
