/*
 * Turns the list of unfinished downloads into JSON text and back, and replaces the contents of a
 * file in one step. The functions share no state: a caller serializes a journal, writes the text,
 * and parses it again on a later run. Parsing is all or nothing, so one bad entry rejects the
 * whole text. The file writer knows nothing of journals and takes any bytes.
 */
#include "BackgroundDownload/DownloadJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::platform {

namespace {

// The JSON type demanded follows from T. An unsigned field refuses -1 and 1.0, while a signed one
// takes -1, which `expectedBytes` needs for an unknown size.
template <class T>
bool read(const nlohmann::json& object, const char* key, T& out) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) return false;
        out = found->template get<std::string>();
    } else if constexpr (std::is_unsigned_v<T>) {
        if (!found->is_number_unsigned()) return false;
        out = found->template get<T>();
    } else {
        if (!found->is_number_integer()) return false;
        out = found->template get<T>();
    }
    return true;
}

}  // namespace

std::optional<DownloadJournal> parseDownloadJournal(std::string_view text) {
    nlohmann::json root;
    try {
        root = parseJSON(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    DownloadJournal journal;
    // Read before the tasks, since each identifier is checked against it.
    if (!read(root, "nextIdentifier", journal.nextIdentifier)) return std::nullopt;
    const auto tasks = root.find("tasks");
    if (tasks == root.end() || !tasks->is_array()) return std::nullopt;
    std::set<std::uint64_t> seen;
    for (const auto& item : *tasks) {
        if (!item.is_object()) return std::nullopt;
        DownloadJournalEntry entry;
        if (!read(item, "identifier", entry.identifier) || !read(item, "description", entry.taskDescription) ||
            !read(item, "url", entry.url) || !read(item, "expectedBytes", entry.expectedBytes) ||
            !read(item, "validator", entry.validator)) {
            return std::nullopt;
        }
        // With `nextIdentifier` 3 only 1 and 2 can pass, each once: `insert` reports false for a
        // repeat.
        if (entry.identifier == 0 || entry.identifier >= journal.nextIdentifier || !seen.insert(entry.identifier).second) {
            return std::nullopt;
        }
        journal.tasks.push_back(std::move(entry));
    }
    return journal;
}

std::string serializeDownloadJournal(const DownloadJournal& journal) {
    nlohmann::json tasks = nlohmann::json::array();
    for (const auto& entry : journal.tasks) {
        tasks.push_back({{"identifier", entry.identifier},
                         {"description", entry.taskDescription},
                         {"url", entry.url},
                         {"expectedBytes", entry.expectedBytes},
                         {"validator", entry.validator}});
    }
    // Written without line breaks. Bytes that aren't valid UTF-8 are replaced, where the default
    // handler would throw, so such text doesn't come back unchanged.
    return nlohmann::json{{"nextIdentifier", journal.nextIdentifier}, {"tasks", std::move(tasks)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view contents) {
    // The name is fixed, so two writes to the same file must not overlap. A leftover from an
    // earlier run is emptied by O_TRUNC.
    const std::filesystem::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + temporary.string());
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(error, std::generic_category(), "cannot write " + temporary.string());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot flush " + temporary.string());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        // Kept before `unlink`, which may change errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot replace " + file.string());
    }
}

}  // namespace lumora::platform
