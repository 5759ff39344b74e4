/*
 * Gathers the machine's model, processor, memory and free storage from Linux sources. collect asks
 * sysctlString for the two names it needs, which are served from firmware and processor files,
 * while other names are mapped to files under proc/sys. Raw bytes then pass through controlText,
 * which trims them and repairs their encoding. Failures come back as nullopt, zero or an empty
 * string, and collect puts substitutes in place of a missing model or processor.
 */
#include "Core/App/DeviceInfoProvider.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Foundation/Utf8.h"

namespace lumora::core {
namespace {

// Values of system controls are short; anything longer is not one.
constexpr std::size_t maxControlSize = 64 * 1024;

// The text of a raw control value: up to the first zero byte, without the
// line break that kernel files end with.
std::optional<std::string> controlText(std::string bytes) {
    // Empty input means no value, but input that becomes empty by the trimming below still yields
    // an empty string. collect therefore tests for both.
    if (bytes.empty()) return std::nullopt;
    // Cutting at the zero byte comes first, so that blanks before it are trimmed as well: "abc\n",
    // a zero byte and "def" give "abc".
    if (const std::size_t zero = bytes.find('\0'); zero != std::string::npos) bytes.resize(zero);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == ' ' || bytes.back() == '\t')) bytes.pop_back();
    return platform::decodeUTF8Lossy(bytes);
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    // The last, short read sets the fail state yet still delivers bytes, hence the gcount test. A
    // 5000-byte file arrives as 4096 bytes, then 904 with a failed read, then 0, which ends the
    // loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Checked after each chunk, so an oversized or endless source is dropped soon after 64 KiB
        // instead of being read to its end. Exactly 65536 bytes still pass.
        if (bytes.size() > maxControlSize) return std::nullopt;
    }
    if (file.bad()) return std::nullopt;
    return bytes;
}

// The value of the first "model name" line of /proc/cpuinfo.
std::optional<std::string> cpuModelName(const std::filesystem::path& cpuinfo) {
    std::ifstream file(cpuinfo);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with("model name")) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // Removes the blanks after the colon. For a value of blanks alone the search gives npos,
        // which min turns into the full length, leaving an empty string that controlText then
        // reports as absent.
        value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
        return value;
    }
    return std::nullopt;
}

// "kernel.osrelease" -> "kernel/osrelease"; nothing for a name that could leave /proc/sys.
std::optional<std::filesystem::path> kernelParameterPath(std::string_view name) {
    // A leading dot would become a leading slash, and appending an absolute path replaces the left
    // side, dropping "proc/sys".
    if (name.empty() || name.front() == '.' || name.back() == '.') return std::nullopt;
    std::string relative;
    char previous = '\0';
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (c == '.') {
            if (previous == '.') return std::nullopt;
            // Dots turn into separators and a slash in the name is refused below, so no ".."
            // component can form. "vm.swappiness" becomes "proc/sys/vm/swappiness".
            relative += '/';
        } else if (plain) {
            relative += c;
        } else {
            return std::nullopt;
        }
        previous = c;
    }
    // Kept relative so that the caller can append it to systemRoot.
    return std::filesystem::path("proc/sys") / relative;
}

std::string unameMachine() {
    struct utsname names {};
    if (uname(&names) != 0) return "";
    // Bounds the scan to the array, whether or not a zero byte ends the name.
    const std::size_t length = strnlen(names.machine, std::min<std::size_t>(sizeof names.machine, 256));
    return platform::decodeUTF8Lossy(std::string_view(names.machine, length));
}

std::uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot determine; testing before the casts keeps that from
    // turning into a huge unsigned number.
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::optional<std::filesystem::path> defaultHomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // The system may give no size hint, in which case 16384 bytes are used.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* result = nullptr;
    // A return of 0 with a null result means that the user has no entry, so both are tested. The
    // strings of entry point into buffer; the path returned below copies the text before buffer
    // goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr || *result->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(result->pw_dir);
}

}  // namespace

std::optional<std::string> DeviceInfoProvider::sysctlString(std::string_view name) const {
    const std::filesystem::path& root = sources_.systemRoot;
    // This name and the next are handled before the general mapping, which would otherwise look
    // for them under proc/sys.
    if (name == "hw.model") {
        std::optional<std::string> bytes = readSmallFile(root / "sys/class/dmi/id/product_name");
        if (!bytes) return std::nullopt;
        return controlText(std::move(*bytes));
    }
    if (name == "machdep.cpu.brand_string") {
        std::optional<std::string> model = cpuModelName(root / "proc/cpuinfo");
        if (!model) return std::nullopt;
        return controlText(std::move(*model));
    }
    const std::optional<std::filesystem::path> parameter = kernelParameterPath(name);
    if (!parameter) return std::nullopt;
    std::optional<std::string> bytes = readSmallFile(root / *parameter);
    if (!bytes) return std::nullopt;
    return controlText(std::move(*bytes));
}

std::optional<std::uint64_t> DeviceInfoProvider::availableStorageBytes() const {
    // The home directory is used as given and is not placed under systemRoot.
    const std::optional<std::filesystem::path> home = sources_.homeDirectory ? sources_.homeDirectory : defaultHomeDirectory();
    if (!home) return std::nullopt;
    struct statvfs volume {};
    if (statvfs(home->c_str(), &volume) != 0) return std::nullopt;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero. 1000
    // available blocks of 4096 bytes give 4096000.
    const std::uint64_t blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    return static_cast<std::uint64_t>(volume.f_bavail) * blockSize;
}

DeviceInfo DeviceInfoProvider::collect() const {
    DeviceInfo info;
    std::optional<std::string> model = sysctlString("hw.model");
    // The machine name is itself empty when uname fails, so model can end up empty, unlike
    // processor.
    info.model = model && !model->empty() ? std::move(*model) : unameMachine();
    std::optional<std::string> processor = sysctlString("machdep.cpu.brand_string");
    info.processor = processor && !processor->empty() ? std::move(*processor) : std::string("Unknown");
    info.physicalMemory = physicalMemoryBytes();
    info.availableStorage = availableStorageBytes();
    info.platform = "macOS";
    return info;
}

DeviceInfo DeviceInfo::current() { return DeviceInfoProvider().collect(); }

}  // namespace lumora::core
