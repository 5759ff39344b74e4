/*
 * Copies backend reply records into the application's model records and keeps no state between
 * calls. The character conversion is the widest: it hands settings, biography, media and theme to
 * their own converters and joins the results. Optional parts that a reply omits stay absent, and a
 * theme or link that fails its checks comes back as an empty optional, not as an exception.
 * Several records are built by position, so the argument order has to match the field order of the
 * model types.
 */
#include "Core/Backend/APIConversions.h"

#include "Core/Backend/AnimationConfigAPI.h"
#include "Core/Backend/CharacterBioMapper.h"
#include "LumoraAPI/URLText.h"

namespace lumora::core {

AnimationCharacter makeAnimationCharacter(const lumoraapi::Character& character) {
    AnimationCharacter result;
    result.id = character.id;
    result.assetId = character.assetId;
    result.title = character.title;
    result.animation = makeAnimationConfig(character.animation);
    if (character.bio) {
        result.bio = CharacterBioMapper::map(*character.bio);
        // The biography mapper leaves the dates out, so they are picked up here. One is enough:
        // with only dateString set, the birthday carries that text and an unset dateValue.
        if (character.bio->dateValue || character.bio->dateString) {
            result.birthday = AnimationCharacter::Birthday{character.bio->dateValue, character.bio->dateString};
        }
    }
    if (character.media) result.media = makeCharacterMedia(*character.media);
    // A theme in the reply can still leave this absent, because the converter itself returns an
    // optional.
    if (character.theme) result.theme = makeCharacterTheme(*character.theme);
    return result;
}

CharacterMedia makeCharacterMedia(const lumoraapi::CharacterMediaResponse& media) {
    return CharacterMedia{media.introVideo, media.introImage, media.portraitFull, media.avatar, media.music};
}

std::optional<CharacterTheme> makeCharacterTheme(const lumoraapi::CharacterThemeResponse& theme) {
    if (!theme.id) return std::nullopt;
    const auto kind = characterThemeKindFromString(*theme.id);
    // The outfit is dereferenced below, so it has to be tested first. Id "halloween" without an
    // outfit gives no theme, and neither does an outfit under an unknown id.
    if (!kind || !theme.outfit) return std::nullopt;
    const auto& outfit = *theme.outfit;
    return CharacterTheme{
        *kind,
        CharacterTheme::Outfit{outfit.cloth, outfit.defaultCloth, outfit.hair, outfit.defaultHair, outfit.background},
        theme.media ? theme.media->music : std::nullopt,
    };
}

MessagePage makeMessagePage(const lumoraapi::MessageListResponse& response) {
    MessagePage page;
    page.messages.reserve(response.messages.size());
    for (const auto& message : response.messages) {
        page.messages.push_back(Message{message.id, message.authorType, message.authorId, message.content,
                                        message.messageType, message.sessionId, message.callId,
                                        message.sequenceUid, message.createdAt});
    }
    page.hasMore = response.hasMore;
    page.cursor = response.cursor;
    return page;
}

std::optional<TelegramLinkInit> makeTelegramLinkInit(const lumoraapi::TelegramLinkInitResponse& response) {
    if (!lumoraapi::isURLText(response.deepLinkUrl)) return std::nullopt;
    return TelegramLinkInit{response.deepLinkUrl, response.suggestedUsername, response.suggestedName,
                            response.linkToken};
}

std::vector<TelegramBot> makeTelegramBots(const lumoraapi::TelegramManagedBotsStatusResponse& response) {
    std::vector<TelegramBot> bots;
    for (const auto& bot : response.bots) {
        // The comparison is case-sensitive: of the statuses "active", "Active" and "pending" only
        // the first bot is kept. With no match the list is simply empty.
        if (bot.status == "active") bots.push_back(TelegramBot{bot.botId, bot.botUsername, bot.characterId});
    }
    return bots;
}

CurrentUser makeCurrentUser(const lumoraapi::CurrentUserResponse& response) {
    return CurrentUser{response.id, response.email, response.username};
}

api::SessionCredentials makeSessionCredentials(const lumoraapi::SessionCredentialsResponse& response) {
    return api::SessionCredentials{response.token, response.user.id, response.user.email};
}

api::SessionCredentials makeSessionCredentials(const lumoraapi::VerifyOneTimeTokenResponse& response) {
    // The token sits one level deeper here, under the session, while the other overload reads it
    // from the top of the reply.
    return api::SessionCredentials{response.session.token, response.user.id, response.user.email};
}

}  // namespace lumora::core
