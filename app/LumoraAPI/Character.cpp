#include "LumoraAPI/Character.h"

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {
using nlohmann::json;
using platform::decodeField;
using platform::decodeOptionalField;
using Section = Character::Bio::Section;

namespace {

// The type of a section element, when it has a text one.
std::optional<std::string_view> sectionType(const json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto type = element.find("type");
    if (type == element.end() || !type->is_string()) return std::nullopt;
    return std::string_view(type->get_ref<const std::string&>());
}

// The present sections in order; unknown kinds are dropped silently, any
// other defect fails the biography.
std::vector<Section> decodeSections(const json& bio) {
    std::vector<Section> sections;
    const auto member = bio.find("sections");
    if (member == bio.end() || member->is_null()) return sections;
    if (!member->is_array()) throw platform::jsoncoding::typeMismatch(*member, "an array").nested("sections");
    for (std::size_t i = 0; i < member->size(); ++i) {
        const json& element = (*member)[i];
        // A kind this version does not know is skipped; a missing or non-text type fails below.
        if (auto type = sectionType(element); type && !Section::isKnownType(*type)) continue;
        try {
            sections.push_back(platform::decodeValue<Section>(element));
        } catch (...) {
            platform::jsoncoding::rethrowAsDecodingError("sections[" + std::to_string(i) + "]");
        }
    }
    return sections;
}

}  // namespace

void from_json(const json& in, Character::Bio::Tag& value) {
    value.text = decodeField<std::string>(in, "text");
    value.backgroundColor = decodeField<std::string>(in, "backgroundColor");
    value.contentColor = decodeField<std::string>(in, "contentColor");
}

void from_json(const json& in, Section& value) {
    const auto type = decodeField<std::string>(in, "type");
    if (type == "qa") {
        auto question = decodeField<std::string>(in, "question");
        value = Section::qa(std::move(question), decodeField<std::string>(in, "answer"));
    } else if (type == "highlight") {
        auto label = decodeField<std::string>(in, "label");
        auto labelColor = decodeField<std::string>(in, "labelColor");
        value = Section::highlight(std::move(label), std::move(labelColor), decodeField<std::string>(in, "text"));
    } else if (type == "preferences") {
        auto likes = decodeField<std::vector<std::string>>(in, "likes");
        value = Section::preferences(std::move(likes), decodeField<std::vector<std::string>>(in, "dislikes"));
    } else {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "type",
                                      "Unknown biography section type \"" + type + "\"");
    }
}

bool Section::isKnownType(std::string_view type) { return type == "qa" || type == "highlight" || type == "preferences"; }

void from_json(const json& in, Character::Bio& value) {
    value.tags = decodeOptionalField<std::vector<Character::Bio::Tag>>(in, "tags").value_or(std::vector<Character::Bio::Tag>{});
    value.intro = decodeOptionalField<std::string>(in, "intro").value_or(std::string());
    value.sections = decodeSections(in);
    value.dateValue = decodeOptionalField<std::string>(in, "date_value");
    value.dateString = decodeOptionalField<std::string>(in, "date_str");
}

void from_json(const json& in, Character& value) {
    value.id = decodeField<std::string>(in, "id");
    value.assetId = decodeField<std::string>(in, "assetId");
    value.title = decodeField<std::string>(in, "title");
    value.animation = decodeField<AnimationConfig>(in, "animation");
    value.bio = decodeOptionalField<Character::Bio>(in, "bio");
    value.media = decodeOptionalField<CharacterMediaResponse>(in, "media");
    value.theme = decodeOptionalField<CharacterThemeResponse>(in, "theme");
}

}  // namespace lumora::lumoraapi
