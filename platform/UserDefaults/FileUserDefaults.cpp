/*
 * Keeps the values of one domain in memory, loads them from a JSON file on first use and rewrites
 * the whole file on each change. A change is made and encoded under stateMutex_, then written with
 * only writeMutex_ held, so readers are not held up by that write. The text goes to a temporary
 * file that is renamed over the old one; a file that could not be read properly is first moved
 * aside. A failed write is logged and the change stays in memory, and since each snapshot holds
 * the full dictionary, the next successful write carries it along. The functions at the end choose
 * the directory and fall back to memory when there is none.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "UserDefaults/DefaultsFileFormat.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::platform {

namespace {

using fernhollowlogger::Logger;

// A preferences file is a few kilobytes; anything near this is not one, and
// reading it whole could exhaust memory.
constexpr std::size_t kMaxFileSize = 64 * 1024 * 1024;

std::string errorText(int error) { return std::generic_category().message(error); }

// A failed step of reading or writing, with the reason for the log.
struct Failure {
    std::string what;
};

Failure failure(std::string step, int error) { return Failure{std::move(step) + ": " + errorText(error)}; }

// Owns one descriptor, with a negative number meaning none. It cannot be copied, since two owners
// would close the same number twice, and by then it might belong to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, so that a failing close is seen.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

// Creates `directory` and its missing parents with mode 0700.
std::optional<Failure> makeDirectories(const std::filesystem::path& directory) {
    // Tries the deepest directory first and climbs only when a parent is missing. For
    // /home/u/.config/lumora without .config, the first mkdir gives ENOENT, the call for the
    // parent creates .config, and the retry then creates lumora.
    if (directory.empty()) return std::nullopt;
    if (::mkdir(directory.c_str(), 0700) == 0) {
        // Whatever the umask says: the owner must be able to write here, nobody else may look.
        ::chmod(directory.c_str(), 0700);
        return std::nullopt;
    }
    const int error = errno;
    if (error == EEXIST) {
        struct stat status{};
        // stat follows symbolic links, so a link to a directory will do. An existing directory
        // keeps the mode it has.
        if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return std::nullopt;
        return failure("cannot use " + directory.string(), ENOTDIR);
    }
    if (error != ENOENT) return failure("cannot create " + directory.string(), error);
    const auto parent = directory.parent_path();
    // Ends the climb at the root, which is its own parent, and at a relative name that has no
    // parent part.
    if (parent == directory || parent.empty()) return failure("cannot create " + directory.string(), error);
    if (auto parentFailure = makeDirectories(parent)) return parentFailure;
    // If another process creates the directory before this retry, the EEXIST branch accepts it.
    return makeDirectories(directory);
}

std::optional<Failure> writeAll(int fd, std::string_view text) {
    // write may take fewer bytes than offered, so the loop drops what was taken and offers the
    // rest until nothing is left.
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            // A signal arrived before any byte was written; the same text is offered again.
            if (errno == EINTR) continue;
            return failure("cannot write", errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

class FileUserDefaults final : public UserDefaults {
public:
    // The domain "lumora" gives lumora.json, lumora.json.corrupt and .lumora.json.XXXXXX. The
    // temporary file shares the directory because a rename replaces a file atomically only within
    // one file system.
    FileUserDefaults(const std::string& domain, const std::filesystem::path& directory)
        : directory_(directory),
          file_(directory / (domain + ".json")),
          corruptFile_(directory / (domain + ".json.corrupt")),
          tempPattern_(directory / ("." + domain + ".json.XXXXXX")) {}

    std::optional<DefaultsValue> object(std::string_view key) const override {
        std::lock_guard lock(stateMutex_);
        const DefaultsDictionary& values = loadedValues();
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        // Returns a copy, so the caller holds nothing that a later change under the lock could
        // alter.
        return found->second;
    }

    DefaultsDictionary dictionaryRepresentation() const override {
        std::lock_guard lock(stateMutex_);
        return loadedValues();
    }

    void set(std::string_view key, DefaultsValue value) override {
        // Refused before it gets into the dictionary: the decoder rejects deeper nesting, so such
        // a value would be written but not read back at the next start.
        if (exceedsDefaultsDepth(value)) {
            log_.warning([&] {
                return "refused to store \"" + std::string(key) + "\": nested deeper than " +
                       std::to_string(kMaxDefaultsDepth) + " levels";
            });
            return;
        }
        // Held until the file is written. If it were released after the change, a second thread
        // could write its newer snapshot first and this older one would then replace it.
        std::lock_guard writing(writeMutex_);
        Snapshot snapshot;
        {
            std::lock_guard lock(stateMutex_);
            // Going through loadedValues makes sure the file has been read first; otherwise the
            // first set would write a file with only this key and lose the others.
            loadedValues().insert_or_assign(std::string(key), std::move(value));
            snapshot = takeSnapshot();
        }
        persist(snapshot);
    }

    void remove(std::string_view key) override {
        std::lock_guard writing(writeMutex_);
        Snapshot snapshot;
        {
            std::lock_guard lock(stateMutex_);
            DefaultsDictionary& values = loadedValues();
            const auto found = values.find(key);
            // Nothing changed, so the file is not touched.
            if (found == values.end()) return;
            values.erase(found);
            snapshot = takeSnapshot();
        }
        persist(snapshot);
    }

private:
    struct Snapshot {
        std::optional<std::string> text;  // empty when encoding failed
        bool keepAside = false;
    };

    // Requires stateMutex_.
    DefaultsDictionary& loadedValues() const {
        // Once loaded, the file is not read again, so what another process writes to it later does
        // not show up here.
        if (!values_) values_ = load();
        return *values_;
    }

    // Requires stateMutex_.
    Snapshot takeSnapshot() const {
        Snapshot snapshot;
        try {
            // Encoded while the lock is held, so the text shows one consistent state. If encoding
            // throws, the text stays empty and persist leaves the file alone.
            snapshot.text = encodeDefaultsFile(*values_);
        } catch (const std::exception& error) {
            log_.error([&] { return "cannot encode " + file_.string() + ": " + error.what(); });
        }
        snapshot.keepAside = keepAsidePending_;
        return snapshot;
    }

    // Requires stateMutex_. An unreadable file reads as empty, a damaged one
    // without what does not read; either is set aside by the next write.
    DefaultsDictionary load() const {
        try {
            FileContents contents;
            if (auto problem = readFile(contents)) {
                log_.warning([&] { return "cannot read " + file_.string() + ", using empty defaults: " + problem->what; });
                // Remembers that the file holds something this object could not take over, so the
                // next write must not simply replace it.
                keepAsidePending_ = true;
                return {};
            }
            // A missing file is the normal first start: empty values, no warning and nothing to
            // set aside.
            if (!contents.exists) return {};
            std::vector<UnreadableDefault> unreadable;
            DefaultsDictionary values = decodeDefaultsFile(contents.text, unreadable);
            for (const auto& member : unreadable) {
                log_.warning([&] {
                    return "cannot read \"" + fernhollowlogger::untrusted(member.key) + "\" in " + file_.string() +
                           ", left out: " + fernhollowlogger::untrusted(member.reason);
                });
            }
            // The damaged text is kept for a look, as a wholly unreadable one is.
            if (!unreadable.empty()) keepAsidePending_ = true;
            return values;
        } catch (const std::exception& error) {
            log_.warning([&] {
                return "cannot parse " + file_.string() + ", using empty defaults: " + fernhollowlogger::untrusted(error.what());
            });
            keepAsidePending_ = true;
            return {};
        }
    }

    struct FileContents {
        bool exists = false;
        std::string text;
    };

    std::optional<Failure> readFile(FileContents& contents) const {
        FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            // ENOTDIR means that part of the path is no directory. Reading treats this as no file;
            // the next write reports the problem when it tries to create the directory.
            if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;  // no file yet
            return failure("cannot open", errno);
        }
        contents.exists = true;
        std::string& text = contents.text;
        char buffer[16 * 1024];
        // Reads until the end is reported instead of relying on a size asked for beforehand, so a
        // file that grows meanwhile is still read whole or refused.
        for (;;) {
            const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR) continue;
                return failure("cannot read", errno);
            }
            if (count == 0) return std::nullopt;
            // Tested before appending, so the text stays within the limit of 67108864 bytes; a
            // file of exactly that size is accepted.
            if (text.size() + static_cast<std::size_t>(count) > kMaxFileSize) return Failure{"larger than 64 MiB"};
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Requires writeMutex_ (so files are written in the order of the changes), not stateMutex_.
    void persist(const Snapshot& snapshot) noexcept {
        if (!snapshot.text) return;
        try {
            if (auto problem = makeDirectories(directory_)) return reportWriteFailure(*problem);
            if (snapshot.keepAside) {
                // When the old file cannot be moved, the write is given up, as going on would
                // destroy the only copy. The flag stays set, so the next change tries again.
                if (auto problem = setCorruptFileAside()) return reportWriteFailure(*problem);
                std::lock_guard lock(stateMutex_);
                // Cleared only once the move has succeeded. Left set, the next write would move
                // the new, readable file over the copy just kept.
                keepAsidePending_ = false;
            }
            if (auto problem = replaceFile(*snapshot.text)) return reportWriteFailure(*problem);
        } catch (const std::exception& error) {
            reportWriteFailure(Failure{error.what()});
        }
    }

    std::optional<Failure> setCorruptFileAside() const {
        // An earlier copy of that name is replaced, so only the latest unreadable file is kept.
        if (::rename(file_.c_str(), corruptFile_.c_str()) != 0) {
            if (errno == ENOENT) return std::nullopt;  // gone meanwhile: nothing to keep
            return failure("cannot set the unreadable file aside as " + corruptFile_.string(), errno);
        }
        log_.warning([&] { return "kept the unreadable " + file_.string() + " as " + corruptFile_.string(); });
        return std::nullopt;
    }

    // Readers of the file see either the old or the new text, never a part of one.
    std::optional<Failure> replaceFile(std::string_view text) const {
        // A copy of the pattern, because mkostemp writes the chosen name into it in place of the
        // six X characters.
        std::string tempPath = tempPattern_.string();
        FileDescriptor fd(::mkostemp(tempPath.data(), O_CLOEXEC));
        if (fd.get() < 0) return failure("cannot create a temporary file in " + directory_.string(), errno);
        // The order of the steps matters: the data are synced before the rename, or a crash could
        // leave the final name pointing at an incomplete file. The steps share one lambda so that
        // a failure in any of them reaches the single cleanup below.
        auto problem = [&]() -> std::optional<Failure> {
            if (::fchmod(fd.get(), 0600) != 0) return failure("cannot set the mode", errno);
            if (auto writeProblem = writeAll(fd.get(), text)) return writeProblem;
            if (::fsync(fd.get()) != 0) return failure("cannot sync", errno);
            // Closed by hand because a late write error may show up only here. The descriptor is
            // given up even on failure, so the destructor does not close it again.
            if (fd.close() != 0) return failure("cannot close", errno);
            if (::rename(tempPath.c_str(), file_.c_str()) != 0) return failure("cannot rename into place", errno);
            return std::nullopt;
        }();
        if (problem) {
            ::unlink(tempPath.c_str());
            return problem;
        }
        // Makes the rename itself durable; the data are safe either way.
        FileDescriptor directory(::open(directory_.empty() ? "." : directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A failure here is ignored, since the new file is already in place under its name.
        if (directory.get() >= 0) ::fsync(directory.get());
        return std::nullopt;
    }

    void reportWriteFailure(const Failure& problem) const {
        log_.error([&] { return "cannot write " + file_.string() + " (the change stays in memory): " + problem.what; });
    }

    const std::filesystem::path directory_;
    const std::filesystem::path file_;
    const std::filesystem::path corruptFile_;
    const std::filesystem::path tempPattern_;
    const Logger log_{"UserDefaults"};

    // Taken before stateMutex_ by set and remove only, so that reads never wait for the disk.
    std::mutex writeMutex_;
    // Mutable, like the fields below, because const reads also lock and may load the file. It
    // guards values_ and keepAsidePending_.
    mutable std::mutex stateMutex_;
    mutable std::optional<DefaultsDictionary> values_;  // loaded on first use
    mutable bool keepAsidePending_ = false;            // the file on disk is unreadable
};

std::optional<std::filesystem::path> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, and 16384 bytes are used then.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd entry{};
    struct passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so result is checked as well. pw_dir
    // points into buffer, so the path is built before the buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir)
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> defaultDirectory() {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config) / "lumora";
    // With HOME=/home/u and no usable XDG_CONFIG_HOME this gives /home/u/.config/lumora; with
    // XDG_CONFIG_HOME=/cfg the line above gives /cfg/lumora.
    if (auto home = homeDirectory()) return *home / ".config" / "lumora";
    return std::nullopt;
}

// The domain becomes part of a file name. A slash would lead into another directory, and a null
// character would cut the path short when it is passed on as a C string.
bool isFileName(std::string_view domain) {
    return !domain.empty() && domain != "." && domain != ".." && domain.find('/') == std::string_view::npos &&
           domain.find('\0') == std::string_view::npos;
}

}  // namespace

// A directory that is passed in is used as it stands and the environment is not consulted. The
// domain is checked first, so a bad one throws even where the values would only be kept in memory.
std::shared_ptr<UserDefaults> makeFileUserDefaults(std::string domain, std::optional<std::filesystem::path> directory) {
    if (!isFileName(domain)) throw std::invalid_argument("user-defaults domain that cannot name a file: \"" + domain + "\"");
    if (!directory) directory = defaultDirectory();
    if (!directory) {
        Logger("UserDefaults").warning([&] {
            return "no home directory: the defaults of \"" + domain + "\" are kept in memory only";
        });
        return makeInMemoryUserDefaults();
    }
    return std::make_shared<FileUserDefaults>(domain, *directory);
}

std::shared_ptr<UserDefaults> standardUserDefaults() {
    // Created on the first call, which the language makes safe between threads, and shared from
    // then on. Separate objects for the same file would each have their own dictionary and locks,
    // and one's write would drop the other's changes.
    static const std::shared_ptr<UserDefaults> standard = makeFileUserDefaults("lumora");
    return standard;
}

}  // namespace lumora::platform
