/*
 * Checks how device details are gathered by pointing the provider at a temporary directory laid
 * out like the system's root. Each test writes just the files it needs, builds a provider over
 * that directory and compares the collected model, processor, controls and storage. Values that do
 * not come from those files, such as memory, are only checked for being plausible. The last test
 * runs against the real machine.
 */
#include "Core/App/DeviceInfoProvider.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <random>

namespace lumora::core {
namespace {

namespace fs = std::filesystem;

// A stand-in for "/" holding only what a test writes into it.
class FakeSystemRoot {
public:
    // The random suffix keeps tests that run at the same time out of each other's directories.
    FakeSystemRoot() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("lumora-core-root-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~FakeSystemRoot() {
        // With an error code, a failed removal is not thrown as a filesystem_error out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    void write(const fs::path& relative, const std::string& bytes) const {
        // An ofstream does not create directories, so without this the write would silently
        // produce no file.
        fs::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << bytes;
    }

    const fs::path& path() const { return path_; }

    // The home directory is the same existing folder, so available storage can be measured.
    DeviceInfoProvider provider() const { return DeviceInfoProvider({.systemRoot = path_, .homeDirectory = path_}); }

private:
    fs::path path_;
};

// The hardware name from uname, which the model is expected to fall back to.
std::string machine() {
    struct utsname names {};
    uname(&names);
    return names.machine;
}

TEST(DeviceInfoProviderTest, ReadsModelAndProcessorFromTheSystem) {
    FakeSystemRoot root;
    root.write("sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 11\n");
    // Two processors with different names: the first "model name" line is the one reported.
    root.write("proc/cpuinfo",
               "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 3.00GHz\n\n"
               "processor\t: 1\nmodel name\t: Other CPU\n");
    const DeviceInfo info = root.provider().collect();
    EXPECT_EQ(info.platform, "macOS");
    EXPECT_EQ(info.model, "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(info.processor, "Test CPU @ 3.00GHz");
    EXPECT_GT(info.physicalMemory, 0u);
    EXPECT_TRUE(info.availableStorage);
}

TEST(DeviceInfoProviderTest, UnreadableSourcesFallBack) {
    struct Case {
        const char* label;
        std::optional<std::string> productName;
        std::optional<std::string> cpuinfo;
    };
    // The zero-byte case passes a length of 5, because a plain literal would end at its first zero
    // and become an empty string.
    const Case cases[] = {
        {"nothing there", std::nullopt, std::nullopt},
        {"empty files", "", ""},
        {"blank product name, no model name line", " \n", "processor\t: 0\nvendor_id\t: x\n"},
        {"value starting with a zero byte", std::string("\0rest", 5), "model name\t:\n"},
    };
    for (const Case& c : cases) {
        FakeSystemRoot root;
        if (c.productName) root.write("sys/class/dmi/id/product_name", *c.productName);
        if (c.cpuinfo) root.write("proc/cpuinfo", *c.cpuinfo);
        const DeviceInfo info = root.provider().collect();
        EXPECT_EQ(info.model, machine()) << c.label;
        EXPECT_FALSE(info.model.empty()) << c.label;
        EXPECT_EQ(info.processor, "Unknown") << c.label;
    }
}

TEST(DeviceInfoProviderTest, SysctlStringTextRules) {
    FakeSystemRoot root;
    root.write("proc/sys/kernel/osrelease", "6.1.0-test\n");
    // The length 12 is 4 for "host", 1 for the zero byte and 7 for "garbage". Text ends at the
    // zero.
    root.write("proc/sys/kernel/hostname", std::string("host\0garbage", 12));
    root.write("proc/sys/kernel/bad_utf8", "ab\xff\n");
    root.write("proc/sys/kernel/empty", "");
    root.write("proc/sys/kernel/zero_first", std::string("\0x", 2));
    root.write("secret", "not a control");
    const DeviceInfoProvider provider = root.provider();
    EXPECT_EQ(provider.sysctlString("kernel.osrelease"), "6.1.0-test");
    EXPECT_EQ(provider.sysctlString("kernel.hostname"), "host");
    // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(provider.sysctlString("kernel.bad_utf8"), "ab\xEF\xBF\xBD");
    // An empty file counts as no value, while a file that starts with a zero byte is a value of
    // length zero.
    EXPECT_EQ(provider.sysctlString("kernel.empty"), std::nullopt);
    EXPECT_EQ(provider.sysctlString("kernel.zero_first"), "");
    EXPECT_EQ(provider.sysctlString("kernel.missing"), std::nullopt);
    // Malformed names must be refused before they become paths. Seen from proc/sys, "../../secret"
    // leads to the file written above, and "kernel/osrelease" also names an existing file, so
    // nullopt here does not just mean that nothing was found.
    for (const char* name : {"", ".", "kernel..osrelease", "../../secret", "kernel/osrelease", ".kernel", "kernel."}) {
        EXPECT_EQ(provider.sysctlString(name), std::nullopt) << name;
    }
}

TEST(DeviceInfoProviderTest, OversizedControlIsNotRead) {
    FakeSystemRoot root;
    // 1 << 20 is 1,048,576 bytes of plain text, so size is the only thing wrong with it.
    root.write("sys/class/dmi/id/product_name", std::string(1 << 20, 'x'));
    EXPECT_EQ(root.provider().sysctlString("hw.model"), std::nullopt);
}

TEST(DeviceInfoProviderTest, StorageOfAMissingHomeIsAbsent) {
    FakeSystemRoot root;
    const DeviceInfoProvider provider({.systemRoot = root.path(), .homeDirectory = root.path() / "no" / "such" / "home"});
    EXPECT_EQ(provider.availableStorageBytes(), std::nullopt);
    // One missing value leaves the rest of the collection working.
    EXPECT_EQ(provider.collect().availableStorage, std::nullopt);
}

TEST(DeviceInfoProviderTest, ThisMachineIsDescribedWithoutFailing) {
    const DeviceInfo info = DeviceInfo::current();
    EXPECT_EQ(info.platform, "macOS");
    EXPECT_FALSE(info.model.empty());
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(info.processor);
    EXPECT_FALSE(info.processor->empty());
    EXPECT_GT(info.physicalMemory, 0u);
}

}  // namespace
}  // namespace lumora::core
