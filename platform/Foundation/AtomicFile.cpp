/*
 * Writes the new contents to a hidden temporary beside the target and moves it into place with a
 * rename. A failing system call surfaces as a std::system_error built from errno, so the cleanup
 * steps in between save errno and put it back.
 */
#include "Foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace lumora::platform {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Keeps errno across cleanup, so the caller learns the first failure.
void closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// A rename changes the folder's entries, not the file, so it takes an fsync of the folder itself
// to make it last.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + folder.string());
    const int result = ::fsync(fd);
    if (result != 0) {
        closeKeepingErrno(fd);
        fail("cannot sync " + folder.string());
    }
    ::close(fd);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    // A bare name such as "a.json" has an empty parent path, which could not be opened as a
    // folder.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // For "a.json" this gives ".a.json.XXXXXX". It has to be the same folder, because rename
    // cannot cross file systems.
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create a temporary file beside " + file.string());
    const std::filesystem::path temporary = pattern;
    const auto abandon = [&](const std::string& what) {
        closeKeepingErrno(fd);
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail(what);
    };
    // Set on the descriptor after creation, so the umask has no say in the final mode.
    if (::fchmod(fd, mode) != 0) abandon("cannot set the mode of " + temporary.string());
    std::size_t written = 0;
    // write may take fewer bytes than asked for or be interrupted by a signal, so the loop carries
    // on from what was written.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) abandon("cannot write " + temporary.string());
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon("cannot sync " + temporary.string());
    // Handled apart from `abandon`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail("cannot write " + temporary.string());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail("cannot replace " + file.string());
    }
    syncFolder(folder);
}

}  // namespace lumora::platform
