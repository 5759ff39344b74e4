#pragma once

// One character as the backend describes it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LumoraAPI/AnimationConfig.h"
#include "LumoraAPI/CharacterMediaResponse.h"
#include "LumoraAPI/CharacterThemeResponse.h"

namespace lumora::lumoraapi {

struct Character {
    struct Bio {
        struct Tag {
            std::string text;
            std::string backgroundColor;
            std::string contentColor;

            bool operator==(const Tag&) const = default;
        };

        // One flat object: "type" and the payload keys of its case side by side.
        struct Section {
            struct QA {
                std::string question;
                std::string answer;
                bool operator==(const QA&) const = default;
            };
            struct Highlight {
                std::string label;
                std::string labelColor;
                std::string text;
                bool operator==(const Highlight&) const = default;
            };
            struct Preferences {
                std::vector<std::string> likes;
                std::vector<std::string> dislikes;
                bool operator==(const Preferences&) const = default;
            };

            // Whether a section's "type" is one this version reads ("qa",
            // "highlight", "preferences").
            static bool isKnownType(std::string_view type);

            std::variant<QA, Highlight, Preferences> value;

            static Section qa(std::string question, std::string answer) {
                return {QA{std::move(question), std::move(answer)}};
            }
            static Section highlight(std::string label, std::string labelColor, std::string text) {
                return {Highlight{std::move(label), std::move(labelColor), std::move(text)}};
            }
            static Section preferences(std::vector<std::string> likes, std::vector<std::string> dislikes) {
                return {Preferences{std::move(likes), std::move(dislikes)}};
            }

            bool operator==(const Section&) const = default;
        };

        std::vector<Tag> tags;
        std::string intro;
        // Sections of an unknown type are left out when decoding.
        std::vector<Section> sections;
        // The birthday texts, under the keys "date_value" and "date_str".
        std::optional<std::string> dateValue;
        std::optional<std::string> dateString;

        bool operator==(const Bio&) const = default;
    };

    std::string id;
    std::string assetId;
    std::string title;
    AnimationConfig animation;
    std::optional<Bio> bio;
    std::optional<CharacterMediaResponse> media;
    std::optional<CharacterThemeResponse> theme;

    bool operator==(const Character&) const = default;
};

void from_json(const nlohmann::json& json, Character::Bio::Tag& value);
// A section of an unknown "type" is a DecodingError; a biography leaves such sections out.
void from_json(const nlohmann::json& json, Character::Bio::Section& value);
void from_json(const nlohmann::json& json, Character::Bio& value);
void from_json(const nlohmann::json& json, Character& value);

}  // namespace lumora::lumoraapi
