#pragma once

// The failures of the live diary client.

#include <stdexcept>
#include <string>

namespace lumora::characterdiarylive {

class DiaryClientLiveError : public std::runtime_error {
public:
    enum class Kind { personaMismatch, invalidCreatedAt, invalidContinuation };

    // A reply for another persona than the character asked for.
    static DiaryClientLiveError personaMismatch(std::string expected, std::string actual);
    static DiaryClientLiveError invalidCreatedAt(std::string entryId);
    // An older page broke the paging rules.
    static DiaryClientLiveError invalidContinuation();

    Kind kind() const noexcept { return kind_; }
    const std::string& expected() const noexcept { return expected_; }
    const std::string& actual() const noexcept { return actual_; }
    const std::string& entryId() const noexcept { return entryId_; }

    bool operator==(const DiaryClientLiveError& other) const noexcept {
        return kind_ == other.kind_ && expected_ == other.expected_ && actual_ == other.actual_ &&
               entryId_ == other.entryId_;
    }

private:
    DiaryClientLiveError(Kind kind, const char* what) : std::runtime_error(what), kind_(kind) {}

    Kind kind_;
    std::string expected_;
    std::string actual_;
    std::string entryId_;
};

}  // namespace lumora::characterdiarylive
