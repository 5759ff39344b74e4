#pragma once

// A character's profile: coloured tags, an introduction and sections. Stored
// with the roster cache, so its JSON form must stay readable across versions.

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora::core {

struct CharacterBio {
    struct Tag {
        std::string text;
        // Colour texts exactly as the backend sends them; never interpreted here.
        std::string backgroundColor;
        std::string contentColor;

        bool operator==(const Tag&) const = default;
        std::size_t hashValue() const noexcept;
    };

    // Exactly one of `qa`, `highlight` or `preferences`.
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

        std::variant<QA, Highlight, Preferences> value;

        static Section qa(std::string question, std::string answer);
        static Section highlight(std::string label, std::string labelColor, std::string text);
        static Section preferences(std::vector<std::string> likes, std::vector<std::string> dislikes);

        // Equal only when the same case with equal payloads.
        bool operator==(const Section&) const = default;
        // The case first, then its payload.
        std::size_t hashValue() const noexcept;
    };

    std::vector<Tag> tags;
    std::string intro;
    std::vector<Section> sections;

    // No tags, an empty intro and no sections.
    bool isEmpty() const noexcept { return tags.empty() && intro.empty() && sections.empty(); }

    bool operator==(const CharacterBio&) const = default;
    std::size_t hashValue() const noexcept;
};

// The stored form: {"tags": [...], "intro": "...", "sections": [...]}, all
// three required. A section is an object with exactly one case key ("qa",
// "highlight" or "preferences") holding that case's payload object.
void to_json(nlohmann::json& json, const CharacterBio& value);
void from_json(const nlohmann::json& json, CharacterBio& value);
void to_json(nlohmann::json& json, const CharacterBio::Tag& value);
void from_json(const nlohmann::json& json, CharacterBio::Tag& value);
void to_json(nlohmann::json& json, const CharacterBio::Section& value);
void from_json(const nlohmann::json& json, CharacterBio::Section& value);

}  // namespace lumora::core

template <>
struct std::hash<lumora::core::CharacterBio> {
    std::size_t operator()(const lumora::core::CharacterBio& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<lumora::core::CharacterBio::Tag> {
    std::size_t operator()(const lumora::core::CharacterBio::Tag& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<lumora::core::CharacterBio::Section> {
    std::size_t operator()(const lumora::core::CharacterBio::Section& value) const noexcept {
        return value.hashValue();
    }
};
