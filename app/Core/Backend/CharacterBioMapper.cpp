/*
 * Copies a backend biography into the model's own types, keeping the order of tags and sections.
 * Each section holds one of several payload kinds, and the mapper picks the matching factory of
 * the model's section type by the payload's static type.
 */
#include "Core/Backend/CharacterBioMapper.h"

#include <type_traits>

namespace lumora::core {
namespace {

using Backend = lumoraapi::Character::Bio::Section;

CharacterBio::Section mapSection(const Backend& section) {
    return std::visit(
        [](const auto& payload) -> CharacterBio::Section {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, Backend::QA>) {
                return CharacterBio::Section::qa(payload.question, payload.answer);
            } else if constexpr (std::is_same_v<Payload, Backend::Highlight>) {
                return CharacterBio::Section::highlight(payload.label, payload.labelColor, payload.text);
            } else {
                // This branch takes whatever alternative is neither QA nor Highlight. A new
                // payload kind without likes and dislikes therefore stops compiling here until it
                // gets a branch of its own.
                return CharacterBio::Section::preferences(payload.likes, payload.dislikes);
            }
        },
        section.value);
}

}  // namespace

CharacterBio CharacterBioMapper::map(const lumoraapi::Character::Bio& bio) {
    CharacterBio result;
    result.tags.reserve(bio.tags.size());
    for (const auto& tag : bio.tags) result.tags.push_back({tag.text, tag.backgroundColor, tag.contentColor});
    result.intro = bio.intro;
    result.sections.reserve(bio.sections.size());
    for (const auto& section : bio.sections) result.sections.push_back(mapSection(section));
    return result;
}

}  // namespace lumora::core
