/*
 * Converts moods to and from their raw text through the shared text table, and hashes entries over
 * the same fields that their equality compares, so equal entries hash alike.
 */
#include "CharacterDiary/DiaryEntry.h"

#include "Foundation/Hashing.h"

namespace lumora::characterdiary {

std::optional<DiaryEmotion> diaryEmotion(std::string_view text) noexcept {
    return analytics::fromRawText<DiaryEmotion>(text);
}

std::string_view rawText(DiaryEmotion emotion) noexcept { return analytics::rawText(emotion); }

std::size_t DiaryEntry::hashValue() const noexcept {
    using platform::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, id);
    hashCombine(seed, date.time_since_epoch().count());
    hashCombine(seed, title);
    hashCombine(seed, body);
    hashCombine(seed, imageURL);
    // Hashing the presence first feeds a missing mood into the seed as well.
    hashCombine(seed, emotion.has_value());
    if (emotion) hashCombine(seed, std::string_view(rawText(*emotion)));
    hashCombine(seed, static_cast<int>(access));
    return seed;
}

}  // namespace lumora::characterdiary
