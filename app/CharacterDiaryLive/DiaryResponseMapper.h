#pragma once

// Turns the backend's diary replies into the diary model, and checks that
// each reply is for the character asked for.

#include <optional>
#include <string>
#include <string_view>

#include "CharacterDiary/DiaryEntry.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "LumoraAPI/DiaryListEndpoint.h"
#include "LumoraAPI/DiarySummaryEndpoint.h"
#include "MarkupParser/Parser.h"

namespace lumora::characterdiarylive {

class DiaryResponseMapper {
public:
    DiaryResponseMapper() = default;

    // Throws DiaryClientLiveError::personaMismatch. An entry whose creation
    // time is unreadable is left out and logged by its id; the rest map.
    characterdiary::DiarySnapshot snapshot(const lumoraapi::DiaryListResponse& response,
                                           std::string_view characterId) const;

    // Replaces the snapshot's stats, thought and summary status. Throws personaMismatch.
    characterdiary::DiarySnapshot applying(const lumoraapi::DiarySummaryResponse& summary,
                                           characterdiary::DiarySnapshot snapshot, std::string_view characterId) const;

    // The word trimmed of Unicode white space and lower-cased, matched exactly.
    static std::optional<characterdiary::DiaryEmotion> emotion(std::string_view word);

    // An http(s) address with a host, as the URL its components form; else none.
    static std::optional<std::string> imageURL(const std::optional<std::string>& text);

    // With a fraction first, then without; none when neither reads.
    static std::optional<characterdiary::DiaryTime> createdAt(std::string_view text);

private:
    markupparser::Parser parser_;
};

}  // namespace lumora::characterdiarylive
