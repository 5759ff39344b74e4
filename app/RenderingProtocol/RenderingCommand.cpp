/*
 * Translates commands and their payload types to and from JSON. A command's variant index picks
 * its name from one table, which the decoder also uses as its list of accepted names, so both
 * directions share the same spelling. Payload types have their own pair of functions, which the
 * library calls when a command holding them is written or read. Reading a command goes through
 * singleCase() to find the case and then readCase() to decode it, so that errors carry the case
 * name.
 */
#include "RenderingProtocol/RenderingCommand.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RenderingProtocol/EnumCoding.h"

namespace lumora::renderingprotocol {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::decodeField;

namespace {

// In the order of the cases.
constexpr std::initializer_list<std::string_view> commandNames = {"characterSetting",
                                        "playEffect",
                                        "setFrameTimeCounterVisible",
                                        "setAssetBundlesPath",
                                        "speech",
                                        "generationSettings",
                                        "loadCharacter",
                                        "unloadCharacter",
                                        "activityContext",
                                        "setActivityAnimationsEnabled",
                                        "setCharacterWindowFrame",
                                        "pointer",
                                        "wardrobe",
                                        "quit"};
// This checks the number of names only. Two names in the wrong order would still compile and send
// commands under each other's name, so a new case must take the same position here and in the
// variant.
static_assert(commandNames.size() == std::variant_size_v<RenderingCommand::Value>);

}  // namespace

// The returned view refers to a string literal, so it stays valid after the command is gone.
std::string_view caseName(const RenderingCommand& command) noexcept {
    return commandNames.begin()[command.value.index()];
}

void to_json(ordered_json& out, const CharacterSetting& value) {
    using namespace charactersetting;
    using enumcoding::wrapUnlabelled;
    // The branch is chosen at compile time for each alternative, and the last one stands for
    // Personality. Camera{2} becomes {"camera": {"_0": 2}}.
    std::visit(
        [&out](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Camera>) out = wrapUnlabelled("camera", c.index);
            else if constexpr (std::is_same_v<T, BackgroundAlpha>) out = wrapUnlabelled("backgroundAlpha", c.alpha);
            else if constexpr (std::is_same_v<T, Background>) out = wrapUnlabelled("background", c.index);
            else out = wrapUnlabelled("personality", c.value);
        },
        value.value);
}

void from_json(const json& json, CharacterSetting& value) {
    using namespace charactersetting;
    // These names are spelled out again in the encoder above, and the two must be kept the same.
    const auto [name, payload] = enumcoding::singleCase(json, {"camera", "backgroundAlpha", "background", "personality"});
    const auto& p = *payload;
    // The declared return type lets each case convert to a CharacterSetting. The assignment
    // happens only once the lambda has returned, so a failed read leaves `value` unchanged.
    value = enumcoding::readCase(name, [&]() -> CharacterSetting {
        if (name == "camera") return Camera{decodeField<std::int32_t>(p, "_0")};
        if (name == "backgroundAlpha") return BackgroundAlpha{decodeField<float>(p, "_0")};
        if (name == "background") return Background{decodeField<std::int32_t>(p, "_0")};
        return Personality{decodeField<std::int32_t>(p, "_0")};
    });
}

void to_json(ordered_json& out, const GenerationSettings& value) {
    // Each inner pair starts with a string, which is what makes nlohmann/json build an object here
    // and not an array. ordered_json keeps the members in the order written.
    out = {{"bodySteps", value.bodySteps},
           {"faceSteps", value.faceSteps},
           {"bodyStyle", value.bodyStyle},
           {"faceStyle", value.faceStyle}};
}

// Unlike the variant decoders, this writes straight into `value`, so a throw at a later field
// leaves the earlier ones already replaced.
void from_json(const json& json, GenerationSettings& value) {
    value.bodySteps = decodeField<std::int32_t>(json, "bodySteps");
    value.faceSteps = decodeField<std::int32_t>(json, "faceSteps");
    value.bodyStyle = decodeField<std::int32_t>(json, "bodyStyle");
    value.faceStyle = decodeField<std::int32_t>(json, "faceStyle");
}

void to_json(ordered_json& out, const ActivityContext& value) {
    out = {{"musicPid", value.musicPid},
           {"browserPid", value.browserPid},
           {"fgBrowser", value.fgBrowser},
           {"fgYouTube", value.fgYouTube},
           {"fgNews", value.fgNews}};
}

// The member names must match those in the encoder above; nothing ties the two lists together at
// compile time.
void from_json(const json& json, ActivityContext& value) {
    value.musicPid = decodeField<std::int32_t>(json, "musicPid");
    value.browserPid = decodeField<std::int32_t>(json, "browserPid");
    value.fgBrowser = decodeField<bool>(json, "fgBrowser");
    value.fgYouTube = decodeField<bool>(json, "fgYouTube");
    value.fgNews = decodeField<bool>(json, "fgNews");
}

void to_json(ordered_json& out, const ScreenRect& value) {
    out = {{"x", value.x}, {"y", value.y}, {"width", value.width}, {"height", value.height}};
}

// Width and height are taken as sent, with no check here for zero or negative sizes.
void from_json(const json& json, ScreenRect& value) {
    value.x = decodeField<double>(json, "x");
    value.y = decodeField<double>(json, "y");
    value.width = decodeField<double>(json, "width");
    value.height = decodeField<double>(json, "height");
}

void to_json(ordered_json& out, const PointerState& value) {
    // The two counts are sent, not the pressed state, which the reader derives from them with
    // isPressed(). A click that begins and ends between two messages therefore still shows as a
    // rise in both counts.
    out = {{"x", value.x}, {"y", value.y}, {"presses", value.presses}, {"releases", value.releases}};
}

void from_json(const json& json, PointerState& value) {
    value.x = decodeField<float>(json, "x");
    value.y = decodeField<float>(json, "y");
    value.presses = decodeField<std::uint32_t>(json, "presses");
    value.releases = decodeField<std::uint32_t>(json, "releases");
}

void to_json(ordered_json& out, const RenderingCommand& value) {
    namespace rc = renderingcommand;
    using enumcoding::wrap;
    using enumcoding::wrapUnlabelled;
    // The name follows from the variant index, while the branches below go by type and decide only
    // the shape of the payload.
    const std::string_view name = caseName(value);
    std::visit(
        [&out, name](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Most cases hold one unlabelled value and go under "_0". LoadCharacter has labelled
            // members, UnloadCharacter and Quit have an empty payload, and the last branch stands
            // for Wardrobe. Pointer, for example, gives {"pointer": {"_0": {"x": …, "y": …,
            // "presses": …, "releases": …}}}.
            if constexpr (std::is_same_v<T, rc::CharacterSetting>) out = wrapUnlabelled(name, c.setting);
            else if constexpr (std::is_same_v<T, rc::PlayEffect>) out = wrapUnlabelled(name, c.name);
            else if constexpr (std::is_same_v<T, rc::SetFrameTimeCounterVisible>) out = wrapUnlabelled(name, c.visible);
            else if constexpr (std::is_same_v<T, rc::SetAssetBundlesPath>) out = wrapUnlabelled(name, c.path);
            else if constexpr (std::is_same_v<T, rc::Speech>) out = wrapUnlabelled(name, c.command);
            else if constexpr (std::is_same_v<T, rc::GenerationSettings>) out = wrapUnlabelled(name, c.settings);
            else if constexpr (std::is_same_v<T, rc::LoadCharacter>) {
                // Built by hand since the id is always written while the launch configuration is
                // optional and goes through the helper for optional fields.
                ordered_json payload = {{"id", c.id}};
                platform::encodeOptionalField(payload, "launchConfig", c.launchConfig);
                out = wrap(name, std::move(payload));
            } else if constexpr (std::is_same_v<T, rc::UnloadCharacter> || std::is_same_v<T, rc::Quit>) out = wrap(name);
            else if constexpr (std::is_same_v<T, rc::ActivityContext>) out = wrapUnlabelled(name, c.context);
            else if constexpr (std::is_same_v<T, rc::SetActivityAnimationsEnabled>) out = wrapUnlabelled(name, c.enabled);
            else if constexpr (std::is_same_v<T, rc::SetCharacterWindowFrame>) out = wrapUnlabelled(name, c.frame);
            else if constexpr (std::is_same_v<T, rc::Pointer>) out = wrapUnlabelled(name, c.state);
            else out = wrapUnlabelled(name, c.change);
        },
        value.value);
}

void from_json(const json& json, RenderingCommand& value) {
    namespace rc = renderingcommand;
    const auto [name, payload] = enumcoding::singleCase(json, commandNames);
    const auto& p = *payload;
    // As with the settings above, `value` is replaced only after the whole payload has been read.
    value = enumcoding::readCase(name, [&]() -> RenderingCommand {
        // The qualified name is the payload type; rc::CharacterSetting is the command that wraps
        // it. Both nested levels have a "_0": {"characterSetting": {"_0": {"camera": {"_0": 2}}}}.
        if (name == "characterSetting") return rc::CharacterSetting{decodeField<renderingprotocol::CharacterSetting>(p, "_0")};
        if (name == "playEffect") return rc::PlayEffect{decodeField<std::string>(p, "_0")};
        if (name == "setFrameTimeCounterVisible") return rc::SetFrameTimeCounterVisible{decodeField<bool>(p, "_0")};
        if (name == "setAssetBundlesPath") return rc::SetAssetBundlesPath{decodeField<std::string>(p, "_0")};
        if (name == "speech") return rc::Speech{decodeField<SpeechCommand>(p, "_0")};
        if (name == "generationSettings")
            return rc::GenerationSettings{decodeField<renderingprotocol::GenerationSettings>(p, "_0")};
        if (name == "loadCharacter")
            return rc::LoadCharacter{decodeField<std::string>(p, "id"), platform::decodeOptionalField<std::string>(p, "launchConfig")};
        // Nothing is read from the payload, but singleCase() has already insisted that it is an
        // object, so {"unloadCharacter": null} is refused.
        if (name == "unloadCharacter") return rc::UnloadCharacter{};
        if (name == "activityContext") return rc::ActivityContext{decodeField<renderingprotocol::ActivityContext>(p, "_0")};
        if (name == "setActivityAnimationsEnabled") return rc::SetActivityAnimationsEnabled{decodeField<bool>(p, "_0")};
        if (name == "setCharacterWindowFrame") return rc::SetCharacterWindowFrame{decodeField<ScreenRect>(p, "_0")};
        if (name == "pointer") return rc::Pointer{decodeField<PointerState>(p, "_0")};
        if (name == "wardrobe") return rc::Wardrobe{decodeField<WardrobeChange>(p, "_0")};
        // Only "quit" is left at this point, because singleCase() returns no name outside the
        // table. A name added to the table without a branch above would be decoded as quit.
        return rc::Quit{};
    });
}

}  // namespace lumora::renderingprotocol
