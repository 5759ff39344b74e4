/*
 * Runs the file-backed store against a real temporary directory. Most tests change values through
 * one store and then open a second one on the same file, so that what they compare comes from disk
 * and not from the first store's memory. Others damage the file or block its path, and then check
 * the memory, the file, the copy kept aside and the captured log lines. Taking log lines also
 * removes them, so the counts expected at each step depend on the order of the checks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace fileuserdefaultstests {

using namespace lumora::platform;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::CapturingLog;
namespace fs = std::filesystem;

namespace {

// One capturing log for the whole test program: the logging hub is bootstrapped once.
CapturingLog& logRecorder() {
    // Installed by the first call, which SetUp makes before a test opens a store, and kept until
    // the program ends.
    static const std::shared_ptr<CapturingLog> recorder = CapturingLog::install(LogLevel::warning);
    return *recorder;
}

// A file that cannot be opened reads as "", just like an empty one. Binary mode keeps the bytes as
// they are.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The parent directory must exist already.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Lists one level only, files and directories alike, so comparing with an exact set also reveals a
// leftover temporary file.
std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

unsigned modeOf(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Drops the file type bits and keeps the permission and special bits, so that files and
    // directories compare with plain octal modes.
    return status.st_mode & 07777;
}

// Sets or clears an environment variable for one test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied, because the pointer from getenv may not outlive the setenv or unsetenv that
        // follows.
        if (const char* old = std::getenv(name)) old_ = old;
        // A null `value` unsets the variable, while "" sets it to an empty text; the directory
        // test needs both cases.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts the old state back, including "not set", so that later tests see the environment they
    // started with.
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    // Empty when the variable was not set before, which is different from holding an empty text.
    std::optional<std::string> old_;
};

class FileUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        logRecorder().clear();
    }

    // Every call makes a new store, which starts without the values other stores hold in memory.
    std::shared_ptr<UserDefaults> store(const fs::path& directory) const { return makeFileUserDefaults("prefs", directory); }
    std::shared_ptr<UserDefaults> store() const { return store(root); }
    fs::path file() const { return root / "prefs.json"; }
    fs::path corruptFile() const { return root / "prefs.json.corrupt"; }

    // What the store logged at `level` since the last call.
    static std::vector<std::string> logged(LogLevel level) { return logRecorder().take("UserDefaults", level); }

    // Must stay declared before `root`, which is initialised from it.
    const lumora::testsupport::TemporaryFolder temporary{"userdefaults"};
    const fs::path root = temporary.path();
};

// Wraps a text in `levels` arrays: nested(1) is ["bottom"].
DefaultsValue nested(int levels) {
    DefaultsValue value = "bottom";
    for (int i = 0; i < levels; ++i) value = DefaultsArray{value};
    return value;
}

}  // namespace

// Besides the plain kinds, the rows hold what JSON cannot express directly: data, infinity, bytes
// that are not UTF-8 in texts and keys, and lone keys that start with "$" and could be mistaken
// for tags.
TEST_F(FileUserDefaultsTest, EveryKindSurvivesAFreshStore) {
    const DefaultsDictionary values{
        {"bool", true},
        {"false", false},
        {"integer", 42},
        {"int64 max", std::numeric_limits<std::int64_t>::max()},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
        {"double 0.1", 0.1},
        {"double 1e300", 1e300},
        {"double smallest", std::numeric_limits<double>::denorm_min()},
        {"double 2.0", 2.0},
        {"double -0.0", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"empty text", ""},
        {"text", "naïve 🙂 \"quoted\" \\ \n\t"},
        {"text with NUL", std::string("a\0b", 3)},
        {"text not UTF-8", std::string("\xFF\xFE raw")},
        {"text like a tag", "{\"$data\": \"AQID\"}"},
        {"data", DefaultsData{0, 1, 2, 253, 254, 255}},
        {"empty data", DefaultsData{}},
        {"empty array", DefaultsArray{}},
        {"empty dictionary", DefaultsDictionary{}},
        {"ключ", "unicode key"},
        {"键🙂", 1},
        {"", "empty key"},
        {std::string("\xC0\xAF"), "key not UTF-8"},
        {"lone $data key", DefaultsDictionary{{"$data", "AQID"}}},
        {"lone $dict key", DefaultsDictionary{{"$dict", DefaultsDictionary{{"$data", DefaultsData{7}}}}}},
        {"lone $future key", DefaultsDictionary{{"$future", 1}}},
        {"dictionary with a bad key", DefaultsDictionary{{"\xFF", DefaultsDictionary{{"$string", "x"}}}}},
        {"nested",
         DefaultsArray{DefaultsDictionary{{"data", DefaultsData{9}}, {"list", DefaultsArray{1, 2.5, "three", false}}},
                       DefaultsArray{DefaultsArray{}}, 3}},
        {"deepest allowed", nested(kMaxDefaultsDepth)},
    };
    {
        // The writer is gone before the reader opens, so the reader's values can come only from
        // the file.
        const auto writer = store();
        for (const auto& [key, value] : values) writer->set(key, value);
        // Checked before reading back, so that a loss in memory can be told from a loss in the
        // file.
        EXPECT_EQ(writer->dictionaryRepresentation(), values);
    }
    const auto reader = store();
    EXPECT_EQ(reader->dictionaryRepresentation(), values);
    // Equality treats 2.0 == 2 as different kinds already; check the two doubles that equality cannot tell apart.
    ASSERT_TRUE(reader->object("double 2.0")->is<double>());
    // -0.0 == 0.0 holds, so only the sign bit shows that the minus was stored.
    EXPECT_TRUE(std::signbit(*reader->object("double -0.0")->get<double>()));
    EXPECT_TRUE(logged(LogLevel::warning).empty());
    EXPECT_TRUE(logged(LogLevel::error).empty());
}

// Kept apart from the table above because NaN is unequal to itself, and one such value would make
// the dictionaries differ.
TEST_F(FileUserDefaultsTest, NotANumberSurvivesAFreshStore) {
    // The store lives for this statement only, so the value must be in the file by its end.
    store()->set("nan", std::numeric_limits<double>::quiet_NaN());
    const auto value = store()->object("nan");
    ASSERT_TRUE(value && value->is<double>());
    EXPECT_TRUE(std::isnan(*value->get<double>()));
}

TEST_F(FileUserDefaultsTest, OverwritesAndRemovalsPersist) {
    {
        const auto defaults = store();
        defaults->set("a", 1);
        defaults->set("b", 2);
        // The new value also changes the kind, from integer to text.
        defaults->set("a", "one");
        defaults->remove("b");
    }
    EXPECT_EQ(store()->dictionaryRepresentation(), (DefaultsDictionary{{"a", "one"}}));
}

TEST_F(FileUserDefaultsTest, NothingIsWrittenUntilSomethingChanges) {
    const auto defaults = store(root / "not yet");
    EXPECT_EQ(defaults->object("a"), std::nullopt);
    // Removing a key that is not stored changes nothing, so not even the missing directory may be
    // created.
    defaults->remove("a");
    EXPECT_FALSE(fs::exists(root / "not yet"));
}

TEST_F(FileUserDefaultsTest, CreatesPrivateDirectoriesAndFile) {
    const mode_t oldMask = ::umask(0);  // the modes must not depend on the umask
    const fs::path directory = root / "config" / "lumora";
    store(directory)->set("a", 1);
    ::umask(oldMask);
    // The parent made on the way must be as private as the last directory.
    EXPECT_EQ(modeOf(root / "config"), 0700u);
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(directory / "prefs.json"), 0600u);
}

TEST_F(FileUserDefaultsTest, ReplacesTheFileAtomicallyAndLeavesNoTemporaryFiles) {
    const auto defaults = store();
    defaults->set("generation", 0);
    const std::string first = readText(file());

    // A reader that opened the file before a write keeps reading the whole old version.
    const int oldFile = ::open(file().c_str(), O_RDONLY);
    ASSERT_GE(oldFile, 0);
    // Each write has to put a new file under the name. Writing into the existing file would change
    // what `oldFile` reads.
    for (int i = 1; i <= 50; ++i) defaults->set("generation", i);
    // 16 spare bytes, so that a file grown in place would show as a longer text instead of being
    // cut to the old length.
    std::string seenByOldReader(first.size() + 16, '\0');
    const ssize_t count = ::pread(oldFile, seenByOldReader.data(), seenByOldReader.size(), 0);
    ::close(oldFile);
    ASSERT_GE(count, 0);
    // Cut to the bytes really read, since the unused rest of the buffer is NULs.
    seenByOldReader.resize(static_cast<std::size_t>(count));
    EXPECT_EQ(seenByOldReader, first);

    EXPECT_EQ(store()->integerValue("generation"), 50);
    // The exact set rules out temporary files as well as a file kept aside.
    EXPECT_EQ(namesIn(root), std::set<std::string>{"prefs.json"});
}

TEST_F(FileUserDefaultsTest, DefaultDirectoryFollowsXDGConfigHome) {
    const fs::path config = root / "xdg";
    {
        ScopedEnvironment xdg("XDG_CONFIG_HOME", config.c_str());
        // No directory is passed, so the store has to find one from the environment.
        makeFileUserDefaults("prefs")->set("a", 1);
    }
    EXPECT_TRUE(fs::exists(config / "lumora" / "prefs.json"));
    EXPECT_EQ(modeOf(config / "lumora"), 0700u);

    // Unset, empty or relative: $HOME/.config.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        SCOPED_TRACE(unusable ? unusable : "unset");
        // Each pass leaves one more entry in `root`, which gives every pass a home of its own:
        // home1 beside "xdg", then home2 and home3. A shared one would let an earlier pass's file
        // satisfy the check.
        const fs::path home = root / ("home" + std::to_string(namesIn(root).size()));
        ScopedEnvironment xdg("XDG_CONFIG_HOME", unusable);
        ScopedEnvironment homeVariable("HOME", home.c_str());
        makeFileUserDefaults("prefs")->set("a", 1);
        EXPECT_TRUE(fs::exists(home / ".config" / "lumora" / "prefs.json"));
    }
}

TEST_F(FileUserDefaultsTest, StandardStoreIsMadeOnceInTheLumoraDomain) {
    // Set before the threads start, because the store picks its directory when it is first made,
    // and changing the environment while other threads read it is not allowed.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", root.c_str());
    std::vector<std::shared_ptr<UserDefaults>> seen(8);
    std::vector<std::thread> threads;
    // The vector has its full size already and each thread writes only its own slot, so no lock is
    // needed.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = standardUserDefaults(); });
    for (auto& thread : threads) thread.join();
    // Compares the pointers: all threads must get the same object, not merely equal stores.
    for (const auto& defaults : seen) EXPECT_EQ(defaults, seen.front());

    seen.front()->set("standard", true);
    // Opens the same file by its explicit path, which proves both the directory and the domain
    // name.
    EXPECT_TRUE(makeFileUserDefaults("lumora", root / "lumora")->boolValue("standard"));
}

TEST_F(FileUserDefaultsTest, RejectsDomainsThatCannotNameAFile) {
    for (const std::string& domain : std::vector<std::string>{"", ".", "..", "a/b", "/abs", std::string("a\0b", 3)}) {
        SCOPED_TRACE(domain);
        EXPECT_THROW(makeFileUserDefaults(domain, root), std::invalid_argument);
    }
    // Dots are allowed inside a name; only "." and ".." as the whole name are refused.
    EXPECT_NO_THROW(makeFileUserDefaults("com.example.app", root));
}

TEST_F(FileUserDefaultsTest, UnreadableFileReadsEmptyAndIsKeptAsideByTheNextWrite) {
    struct Case {
        const char* name;
        std::string text;
    } const cases[] = {
        {"not JSON", "{\"a\": 1, oops"},
        {"empty file", ""},
        {"top level array", "[1, 2]"},
        {"null member", "{\"a\": null}"},
        {"malformed data", "{\"a\": {\"$data\": \"!!\"}}"},
        {"not UTF-8", "{\"a\": \"\xFF\"}"},
        {"nested far too deep", "{\"a\": " + std::string(50000, '[') + std::string(50000, ']') + "}"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The copy kept aside for the previous row would otherwise break the check that reading
        // creates none.
        fs::remove(corruptFile());
        writeText(file(), row.text);

        const auto defaults = store();
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        EXPECT_EQ(defaults->integerValue("a"), 0);
        // One warning for two reads, since the file is loaded once.
        EXPECT_EQ(logged(LogLevel::warning).size(), 1u);

        // Reads, and a removal that changes nothing, leave the file alone.
        defaults->remove("a");
        EXPECT_EQ(readText(file()), row.text);
        EXPECT_FALSE(fs::exists(corruptFile()));

        defaults->set("b", 2);
        EXPECT_EQ(readText(corruptFile()), row.text);
        // The file now holds only what was set after the failed load; nothing of the damaged text
        // is carried over.
        EXPECT_EQ(store()->dictionaryRepresentation(), (DefaultsDictionary{{"b", 2}}));
        EXPECT_EQ(logged(LogLevel::warning).size(), 1u);  // the file kept aside
        EXPECT_TRUE(logged(LogLevel::error).empty());

        // Only the first write after the load sets the file aside.
        defaults->set("c", 3);
        // Had the second write renamed the file again, this copy would hold the store's own {"b":
        // 2} and the damaged text would be gone.
        EXPECT_EQ(readText(corruptFile()), row.text);
        EXPECT_EQ(store()->dictionaryRepresentation(), (DefaultsDictionary{{"b", 2}, {"c", 3}}));
    }
}

TEST_F(FileUserDefaultsTest, ADamagedValueCostsOnlyItselfAndTheFileIsKeptAside) {
    const std::string text = R"({"session": "signed-in", "window": {"$data": "not base64!"}, "mode": 2,)"
                             R"( "deep": [1, null], "onboarded": true})";
    writeText(file(), text);

    const auto defaults = store();
    // Two of the five members do not read; the other three stay usable.
    EXPECT_EQ(defaults->dictionaryRepresentation(),
              (DefaultsDictionary{{"session", "signed-in"}, {"mode", 2}, {"onboarded", true}}));
    const auto warnings = logged(LogLevel::warning);
    ASSERT_EQ(warnings.size(), 2u);  // one line per value left out, and only once
    // The warnings follow the order of the keys, not of the text, where "window" comes first.
    EXPECT_NE(warnings[0].find("\"deep\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("\"window\""), std::string::npos) << warnings[1];
    EXPECT_EQ(defaults->integerValue("mode"), 2);
    EXPECT_TRUE(logged(LogLevel::warning).empty());

    defaults->set("mode", 3);
    // Partial damage also sets the file aside at the first write, since the rewritten file no
    // longer contains the two members left out.
    EXPECT_EQ(readText(corruptFile()), text);
    EXPECT_EQ(store()->dictionaryRepresentation(),
              (DefaultsDictionary{{"session", "signed-in"}, {"mode", 3}, {"onboarded", true}}));
}

// The file's keys are whatever was written there: a key left out is named
// escaped and cut, so its line stays one line of the log.
TEST_F(FileUserDefaultsTest, AnUnreadableKeyIsNamedEscapedAndCut) {
    const std::string longKey(4000, 'k');
    writeText(file(), R"({"forged\r2026-12-30 error app: \u001b[2Jkey": null, ")" + longKey + R"(": null, "kept": 1})");
    const auto defaults = store();
    EXPECT_EQ(defaults->dictionaryRepresentation(), (DefaultsDictionary{{"kept", 1}}));
    const auto warnings = logged(LogLevel::warning);
    ASSERT_EQ(warnings.size(), 2u);
    std::vector<std::string> named;
    for (const auto& line : warnings) {
        const auto start = line.find("cannot read \"");
        ASSERT_NE(start, std::string::npos) << line;
        const auto end = line.find("\" in ", start);
        ASSERT_NE(end, std::string::npos) << line;
        // 13 is the length of the searched text, from "cannot" up to and including the opening
        // quote, so only the key's printed name remains.
        named.push_back(line.substr(start + 13, end - start - 13));
    }
    // Sorted so that the check does not depend on the order of the warnings.
    std::sort(named.begin(), named.end());
    // Of the 4000 bytes 1024 are shown, and 4000 - 1024 = 2976 are reported as cut.
    EXPECT_EQ(named, (std::vector<std::string>{"forged\\r2026-12-30 error app: \\x1b[2Jkey",
                                               std::string(1024, 'k') + " \u2026 (2976 bytes cut)"}));
}

TEST_F(FileUserDefaultsTest, FileThatCannotBeOpenedAsAFileIsKeptAsideToo) {
    // A directory under the file's name cannot be read as a file, yet a rename can still move it
    // aside.
    fs::create_directory(file());
    writeText(file() / "inside", "keep me");
    const auto defaults = store();
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    EXPECT_EQ(logged(LogLevel::warning).size(), 1u);

    defaults->set("a", 1);
    // The directory was moved as a whole, with its content.
    EXPECT_EQ(readText(corruptFile() / "inside"), "keep me");
    EXPECT_EQ(store()->integerValue("a"), 1);
}

TEST_F(FileUserDefaultsTest, UnreadableFileIsNotReplacedWhenItCannotBeKeptAside) {
    writeText(file(), "garbage");
    fs::create_directory(corruptFile());  // a non-empty directory: nothing can be renamed onto it
    writeText(corruptFile() / "occupied", "");
    const auto defaults = store();
    defaults->set("a", 1);
    // Without a copy kept aside the write is not made, so the old text must still be in place.
    EXPECT_EQ(readText(file()), "garbage");
    // The value in memory changes even though nothing reached the disk.
    EXPECT_EQ(defaults->integerValue("a"), 1);
    EXPECT_EQ(logged(LogLevel::error).size(), 1u);

    // Once the way is clear, the next write keeps the file aside and stores everything.
    fs::remove_all(corruptFile());
    defaults->set("b", 2);
    EXPECT_EQ(readText(corruptFile()), "garbage");
    // "a" is there too, because a write stores the whole dictionary and so makes up for the one
    // that failed.
    EXPECT_EQ(store()->dictionaryRepresentation(), (DefaultsDictionary{{"a", 1}, {"b", 2}}));
}

TEST_F(FileUserDefaultsTest, WriteIntoADirectoryThatIsAFileFailsQuietly) {
    writeText(root / "plain", "a file, not a directory");
    // A path component is a plain file, so the directory can be neither created nor opened.
    const auto defaults = store(root / "plain" / "lumora");
    EXPECT_NO_THROW(defaults->set("a", 1));
    EXPECT_EQ(defaults->integerValue("a"), 1);
    EXPECT_EQ(logged(LogLevel::error).size(), 1u);
    EXPECT_TRUE(logged(LogLevel::warning).empty());  // a missing file is not a corrupt one
}

TEST_F(FileUserDefaultsTest, FailedWriteKeepsTheChangeInMemoryAndTheNextWriteStoresIt) {
    // The store's folder is put aside and a plain file takes its name: no
    // write can succeed there, whatever the user may (root included).
    const fs::path folder = root / "domain";
    const fs::path aside = root / "domain.aside";
    const auto defaults = store(folder);
    // A first successful write creates the folder and gives a known file to compare with later.
    defaults->set("before", 1);
    const std::string stored = readText(folder / "prefs.json");
    fs::rename(folder, aside);
    writeText(folder, "not a folder");

    EXPECT_NO_THROW(defaults->set("during", 2));
    EXPECT_NO_THROW(defaults->remove("before"));
    // Both changes hold in memory although neither could be written.
    EXPECT_EQ(defaults->dictionaryRepresentation(), (DefaultsDictionary{{"during", 2}}));
    // One error for each failed write, the set and the remove.
    EXPECT_EQ(logged(LogLevel::error).size(), 2u);
    EXPECT_EQ(readText(folder), "not a folder");
    // The store goes by the path and must not have followed the folder to its new name.
    EXPECT_EQ(readText(aside / "prefs.json"), stored);

    // The plain file has to go first, since a directory cannot be renamed onto it.
    fs::remove(folder);
    fs::rename(aside, folder);
    defaults->set("after", 3);
    // The one good write brings the file up to date: "during" appears and "before" is gone, so the
    // failed removal is made up for too.
    EXPECT_EQ(store(folder)->dictionaryRepresentation(), (DefaultsDictionary{{"during", 2}, {"after", 3}}));
    // The failed attempts left no temporary file behind.
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"prefs.json"});
}

TEST_F(FileUserDefaultsTest, RefusesValuesNestedTooDeepToReadBack) {
    const auto defaults = store();
    defaults->set("kept", 1);
    // One array more than the limit allows.
    defaults->set("deep", nested(kMaxDefaultsDepth + 1));
    EXPECT_FALSE(defaults->contains("deep"));
    EXPECT_EQ(logged(LogLevel::warning).size(), 1u);
    // The refused value did not disturb the one stored before it.
    EXPECT_EQ(store()->dictionaryRepresentation(), (DefaultsDictionary{{"kept", 1}}));
}

TEST_F(FileUserDefaultsTest, ConcurrentWritersFromSeveralThreads) {
    constexpr int kThreads = 6;
    constexpr int kWrites = 40;
    const auto defaults = store();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it; the rest outlives the
        // threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each thread has its own keys, so the final content does not depend on how the
            // threads interleave.
            const std::string prefix = "thread" + std::to_string(t) + ".";
            for (int i = 0; i < kWrites; ++i) {
                defaults->set(prefix + std::to_string(i % 5), i);
                if (i % 9 == 0) defaults->remove(prefix + "gone");
                // Set one step after each removal, at i = 1, 10, 19, 28 and 37, so the key keeps
                // coming and going while other threads write.
                if (i % 9 == 1) defaults->set(prefix + "gone", true);
                (void)defaults->integerValue(prefix + "0");
                (void)defaults->dictionaryRepresentation();
            }
            // The loop's last word on this key is the set at i = 37, so it has to be removed once
            // more to match `expected`.
            defaults->remove(prefix + "gone");
        });
    }
    for (auto& thread : threads) thread.join();

    DefaultsDictionary expected;
    // Key k is last written at i = 35 + k, in the final round of five: key 0 ends as 35 and key 4
    // as 39. This holds only while kWrites is a multiple of 5.
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < 5; ++k) expected.emplace("thread" + std::to_string(t) + "." + std::to_string(k), kWrites - 5 + k);
    EXPECT_EQ(defaults->dictionaryRepresentation(), expected);
    // The last write on disk is the last change: a fresh store sees all of it.
    EXPECT_EQ(store()->dictionaryRepresentation(), expected);
    // Writers running at the same time must not leave temporary files either.
    EXPECT_EQ(namesIn(root), std::set<std::string>{"prefs.json"});
    EXPECT_TRUE(logged(LogLevel::error).empty());
}

}  // namespace fileuserdefaultstests
