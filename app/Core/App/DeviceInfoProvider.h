#pragma once

// What the support e-mail and the telemetry set-up tell about the machine.
// Every query falls back quietly: nothing here fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::core {

struct DeviceInfo {
    // Always "macOS": the backend and the support desk know the platform by this word.
    std::string platform = "macOS";
    // The hardware model (the firmware's product name), else the kernel's machine
    // name when the firmware gives none or a blank one.
    std::string model;
    // The processor's brand, "Unknown" when unreadable or blank. Collection always
    // fills it; an absent one leaves its line out of the support e-mail.
    std::optional<std::string> processor;
    std::uint64_t physicalMemory = 0;
    // Free bytes on the volume of the home directory; absent when that cannot be read.
    std::optional<std::uint64_t> availableStorage;

    bool operator==(const DeviceInfo&) const = default;

    // Collected afresh at every call, so the free storage is current.
    static DeviceInfo current();
};

class DeviceInfoProvider {
public:
    // Where the provider reads from; the defaults are this machine's.
    struct Sources {
        // The directory holding "sys" and "proc".
        std::filesystem::path systemRoot = "/";
        // Nothing: $HOME, else the home directory of the password database.
        std::optional<std::filesystem::path> homeDirectory;
    };

    DeviceInfoProvider() = default;
    explicit DeviceInfoProvider(Sources sources) : sources_(std::move(sources)) {}

    DeviceInfo collect() const;

    // A named system control as text: "hw.model" (the firmware's product
    // name), "machdep.cpu.brand_string" (the processor's model name), or a
    // kernel parameter such as "kernel.osrelease". Nothing when the control is
    // unknown, unreadable or empty; the text ends before the first zero byte
    // and at a trailing line break, invalid UTF-8 replaced.
    std::optional<std::string> sysctlString(std::string_view name) const;

    std::optional<std::uint64_t> availableStorageBytes() const;

private:
    Sources sources_;
};

}  // namespace lumora::core
