#pragma once

// The backend's reply records as the application's own model records. Pure
// functions: none of them fails, except where a reply carries a link that is
// no URL (there the result is absent and the caller reports the error).

#include <optional>
#include <vector>

#include "API/SessionCredentials.h"
#include "CoreBase/AnimationCharacter.h"
#include "CoreBase/CharacterMedia.h"
#include "CoreBase/CharacterTheme.h"
#include "CoreBase/CurrentUser.h"
#include "CoreBase/Message.h"
#include "CoreBase/TelegramBot.h"
#include "CoreBase/TelegramLinkInit.h"
#include "LumoraAPI/Character.h"
#include "LumoraAPI/CharacterMediaResponse.h"
#include "LumoraAPI/CharacterThemeResponse.h"
#include "LumoraAPI/CurrentUserEndpoint.h"
#include "LumoraAPI/MessageListEndpoint.h"
#include "LumoraAPI/SessionCredentialsResponse.h"
#include "LumoraAPI/TelegramLinkInitEndpoint.h"
#include "LumoraAPI/TelegramManagedBotsStatusEndpoint.h"
#include "LumoraAPI/VerifyOneTimeTokenEndpoint.h"

namespace lumora::core {

// Field by field: settings by makeAnimationConfig, biography by
// CharacterBioMapper; a birthday only when the biography is present and has
// at least one of its two dates; media and theme as below.
AnimationCharacter makeAnimationCharacter(const lumoraapi::Character& character);

// The five links unchanged.
CharacterMedia makeCharacterMedia(const lumoraapi::CharacterMediaResponse& media);

// Present only when the theme's id is exactly a known kind ("halloween") and
// it has an outfit; the music is that of the theme's own media.
std::optional<CharacterTheme> makeCharacterTheme(const lumoraapi::CharacterThemeResponse& theme);

// Messages in reply order, every field copied; `hasMore` and `cursor` too.
MessagePage makeMessagePage(const lumoraapi::MessageListResponse& response);

// Absent when "deepLinkUrl" does not form a URL.
std::optional<TelegramLinkInit> makeTelegramLinkInit(const lumoraapi::TelegramLinkInitResponse& response);

// The bots whose status is exactly "active", in reply order.
std::vector<TelegramBot> makeTelegramBots(const lumoraapi::TelegramManagedBotsStatusResponse& response);

CurrentUser makeCurrentUser(const lumoraapi::CurrentUserResponse& response);

// The session token, the user's id and e-mail; the user's other fields are dropped.
api::SessionCredentials makeSessionCredentials(const lumoraapi::SessionCredentialsResponse& response);
api::SessionCredentials makeSessionCredentials(const lumoraapi::VerifyOneTimeTokenResponse& response);

}  // namespace lumora::core
