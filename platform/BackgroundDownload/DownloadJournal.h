#pragma once

// What a download session keeps of its unfinished tasks between runs: a JSON
// file written whole through a rename, so a crash leaves the old or the new one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

struct DownloadJournalEntry {
    std::uint64_t identifier = 0;
    std::string taskDescription;
    std::string url;
    std::int64_t expectedBytes = -1;
    // The ETag (or else Last-Modified) of the reply the partial file came
    // from; empty when none was seen, and the transfer then starts over.
    std::string validator;

    bool operator==(const DownloadJournalEntry&) const = default;
};

struct DownloadJournal {
    std::uint64_t nextIdentifier = 1;
    std::vector<DownloadJournalEntry> tasks;

    bool operator==(const DownloadJournal&) const = default;
};

// Absent when the text is not a journal: not JSON, keys missing or of the
// wrong type, identifiers repeated or not below `nextIdentifier`.
std::optional<DownloadJournal> parseDownloadJournal(std::string_view text);
std::string serializeDownloadJournal(const DownloadJournal& journal);

// Writes through a temporary file in the same folder, flushed, then renamed
// over `file`. Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

}  // namespace lumora::platform
