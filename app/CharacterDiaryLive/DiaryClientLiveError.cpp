/*
 * Builds the live diary client's errors, one factory per kind. Each factory fills only the fields
 * its kind uses; the others stay empty strings, so operator== can compare every field whatever the
 * kind.
 */
#include "CharacterDiaryLive/DiaryClientLiveError.h"

namespace lumora::characterdiarylive {

DiaryClientLiveError DiaryClientLiveError::personaMismatch(std::string expected, std::string actual) {
    DiaryClientLiveError error(Kind::personaMismatch, "the diary reply is for another persona");
    // The constructor takes just the kind and the fixed text, so the details are set afterwards.
    error.expected_ = std::move(expected);
    error.actual_ = std::move(actual);
    return error;
}

DiaryClientLiveError DiaryClientLiveError::invalidCreatedAt(std::string entryId) {
    DiaryClientLiveError error(Kind::invalidCreatedAt, "a diary entry's creation time is unreadable");
    error.entryId_ = std::move(entryId);
    return error;
}

DiaryClientLiveError DiaryClientLiveError::invalidContinuation() {
    return DiaryClientLiveError(Kind::invalidContinuation, "an older diary page broke the paging rules");
}

}  // namespace lumora::characterdiarylive
