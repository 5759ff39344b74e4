/*
 * Checks the journal's text format in both directions, the atomic replacement of a file, and which
 * exceptions count as storage errors. Parsing yields an optional, so a refusal is an empty result
 * rather than an exception, while writeFileAtomically reports failure by throwing. The tests share
 * no state, and only the file test touches the disk, in a folder of its own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "BackgroundDownload/DownloadJournal.h"
#include "BackgroundDownload/DownloadSession.h"
#include "HTTP/URLError.h"

namespace lumora::platform {
namespace {

using http::URLError;

TEST(DownloadJournalTest, ReadsBackWhatItWrites) {
    // The quotes inside the first validator must be escaped on writing and restored on reading;
    // the second task carries the edge values -1 and an empty validator.
    const DownloadJournal journal{7, {{2, "v/a.bundle", "http://h/v/a.bundle", 100, "\"e1\""},
                                      {5, "v/b.bundle", "http://h/v/b.bundle", -1, ""}}};
    EXPECT_EQ(parseDownloadJournal(serializeDownloadJournal(journal)), journal);
}

TEST(DownloadJournalTest, RefusesTextThatIsNotAJournal) {
    using namespace std::string_view_literals;
    // The sv suffix gives the view its full length: a plain literal would stop at the embedded NUL
    // and hide the x after the closing brace.
    const std::string_view cases[] = {
        "",
        "{\"nextIdentifier\":2,\"tasks\":[]}\0x"sv,
        "{",
        "[]",
        R"({"tasks":[]})",
        R"({"nextIdentifier":-1,"tasks":[]})",
        R"({"nextIdentifier":2,"tasks":{}})",
        R"({"nextIdentifier":2,"tasks":[1]})",
        R"({"nextIdentifier":2,"tasks":[{"identifier":1,"description":"d","url":"u","expectedBytes":1}]})",
        R"({"nextIdentifier":2,"tasks":[{"identifier":1,"description":7,"url":"u","expectedBytes":1,"validator":""}]})",
        R"({"nextIdentifier":2,"tasks":[{"identifier":1,"description":"d","url":"u","expectedBytes":1.5,"validator":""}]})",
        // An identifier not below the next one, zero, or repeated.
        R"({"nextIdentifier":2,"tasks":[{"identifier":2,"description":"d","url":"u","expectedBytes":1,"validator":""}]})",
        R"({"nextIdentifier":2,"tasks":[{"identifier":0,"description":"d","url":"u","expectedBytes":1,"validator":""}]})",
        (R"({"nextIdentifier":3,"tasks":[{"identifier":1,"description":"d","url":"u","expectedBytes":1,"validator":""},)"
         R"({"identifier":1,"description":"e","url":"u","expectedBytes":1,"validator":""}]})"),
    };
    for (const auto text : cases) EXPECT_FALSE(parseDownloadJournal(text)) << text;
}

TEST(DownloadJournalTest, AtomicWriteReplacesTheWholeFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("journal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "j.json";
    // The longer text goes first so that an overwrite in place would show: it would leave "shorth
    // longer first text".
    writeFileAtomically(file, "a much longer first text");
    writeFileAtomically(file, "short");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "short");
    EXPECT_FALSE(std::filesystem::exists(folder / "j.json.tmp"));
    EXPECT_THROW(writeFileAtomically(folder / "missing" / "j.json", "x"), std::system_error);
    std::filesystem::remove_all(folder);
}

// throw_with_nested captures the exception being handled, so inner is rethrown first and wrapped
// inside its handler. inner must not be null, because rethrow_exception does not allow that.
std::exception_ptr nested(std::exception_ptr inner, std::string outer) {
    try {
        std::rethrow_exception(inner);
    } catch (...) {
        try {
            std::throw_with_nested(std::runtime_error(outer));
        } catch (...) {
            return std::current_exception();
        }
    }
}

TEST(StorageErrorTest, FullDisksAndUnwritableFilesAreStorageErrors) {
    const auto noSpace = std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category()));
    // ENOSPC counts under either category and below two layers of nesting, so looking at the
    // outermost exception is not enough. EACCES, a thrown int and a null pointer must give false.
    const struct {
        std::exception_ptr error;
        bool storage;
    } cases[] = {
        {std::make_exception_ptr(URLError(URLError::Code::cannotCreateFile)), true},
        {std::make_exception_ptr(URLError(URLError::Code::cannotWriteToFile)), true},
        {noSpace, true},
        {std::make_exception_ptr(std::system_error(EDQUOT, std::generic_category())), true},
        {std::make_exception_ptr(std::system_error(ENOSPC, std::system_category())), true},
        {nested(nested(noSpace, "staging"), "install"), true},
        {std::make_exception_ptr(std::system_error(EACCES, std::generic_category())), false},
        {std::make_exception_ptr(URLError(URLError::Code::timedOut)), false},
        {nested(std::make_exception_ptr(URLError(URLError::Code::cancelled)), "outer"), false},
        {std::make_exception_ptr(42), false},
        {nullptr, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(isStorageError(cases[i].error), cases[i].storage) << i;
}

}  // namespace
}  // namespace lumora::platform
