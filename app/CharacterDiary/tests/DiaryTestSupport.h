/*
 * Parses ISO 8601 text into diary times and builds entries around them, locked and without an
 * emotion by default, so a test spells out only what it checks.
 */
#pragma once

// Small builders for the diary's tests.

#include <optional>
#include <stdexcept>
#include <string>

#include "CharacterDiary/DiaryEntry.h"
#include "Foundation/ISO8601.h"

namespace lumora::characterdiary::testing {

inline DiaryTime at(const std::string& iso) {
    const auto time = platform::parseISO8601DateTime(iso);
    // A mistyped time fails the test with its text instead of dereferencing an empty optional.
    if (!time) throw std::invalid_argument("bad test time " + iso);
    return *time;
}

inline DiaryEntry entry(std::string id, const std::string& iso, DiaryEntry::Access access = DiaryEntry::Access::locked,
                        std::optional<DiaryEmotion> emotion = std::nullopt) {
    return DiaryEntry{std::move(id), at(iso), markupparser::AttributedText("title"),
                      markupparser::AttributedText("body"), std::nullopt, emotion, access};
}

}  // namespace lumora::characterdiary::testing
