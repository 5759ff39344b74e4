/*
 * Checks the atomic writer against a real temporary folder: what the file holds afterwards, its
 * permission bits, and how many entries the folder has. The entry count is what would reveal a
 * temporary file left behind after success or failure.
 */
#include "Foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/support/TemporaryFolder.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    // A file that cannot be opened also reads as an empty string, so an empty result alone does
    // not show that the file exists.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t entries(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

TEST(AtomicFile, WritesAndReplacesOwnerOnlyWithNothingLeftBeside) {
    testsupport::TemporaryFolder folder{"lumora-atomic"};
    const fs::path file = folder.path() / "bots.json";
    writeFileAtomically(file, "first");
    // The length 17 counts the NUL (6 + 1 + 10); without it the string would end at "second".
    writeFileAtomically(file, std::string("second\0with a NUL", 17));
    EXPECT_EQ(contents(file), std::string("second\0with a NUL", 17));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    writeFileAtomically(file, "");
    EXPECT_EQ(contents(file), "");
    EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(AtomicFile, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
    testsupport::TemporaryFolder folder{"lumora-atomic"};
    // A folder where the file should be: the rename is refused.
    const fs::path occupied = folder.path() / "occupied";
    fs::create_directory(occupied);
    fs::path inside = occupied / "kept";
    // Gives the folder content whose survival can be checked after the refused rename.
    writeFileAtomically(inside, "kept");
    EXPECT_THROW(writeFileAtomically(occupied, "lost"), std::system_error);
    EXPECT_EQ(contents(inside), "kept");
    EXPECT_EQ(entries(folder.path()), 1u);
    // No folder at all: nothing is made.
    EXPECT_THROW(writeFileAtomically(folder.path() / "missing" / "file", "x"), std::system_error);
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace lumora::platform
