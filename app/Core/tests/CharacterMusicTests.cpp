/*
 * Checks that the music preference defaults to on and that the music player obeys it, using an
 * audio engine and small WAV files written to the temporary folder. The fixture collects player
 * state changes in a list guarded by a mutex, while settled() lets queued work finish before a
 * test reads the state. Each step of the player test starts from the state the step before it
 * left, so their order matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Activity/CharacterMusic.h"
#include "MainThreadTest.h"

namespace lumora::core {
namespace {

using audioengine::PlayerState;
using concurrencykit::runBlocking;

// A one-second mono 48 kHz float WAV of a quiet tone.
struct ThemeFile {
    // The process id keeps parallel test runs apart and the counter keeps the files of one run
    // apart, so the fixture's two themes get different URLs although their contents are identical.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("theme-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".wav");
    ThemeFile() {
        const std::uint32_t frames = 48000, rate = 48000, bytes = frames * 4;
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        // For 48000 frames the data chunk is 192000 bytes and the RIFF size is 192036: the data
        // plus the 36 header bytes that follow the size field. Format 3 is IEEE float. Integers
        // are written in host byte order, which must be little-endian for a valid WAV.
        out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(3), u16(1), u32(rate),
            u32(rate * 4), u16(4), u16(32), out.write("data", 4), u32(bytes);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float sample = (i % 100) < 50 ? 0.05F : -0.05F;
            out.write(reinterpret_cast<const char*>(&sample), 4);
        }
    }
    ~ThemeFile() { std::filesystem::remove(path); }
    std::string url() const { return "file://" + path.string(); }
    static inline int counter = 0;
};

TEST(CharacterMusicPreferenceTests, OnUnlessStoredOffAndWrittenOnlyOnChange) {
    auto fresh = platform::makeInMemoryUserDefaults();
    EXPECT_TRUE(CharacterMusicPreference(fresh).isEnabled());
    // A stored value that is not a boolean counts as absent, so the string "no" leaves music on.
    auto odd = platform::makeInMemoryUserDefaults({{CharacterMusicPreference::key, std::string("no")}});
    EXPECT_TRUE(CharacterMusicPreference(odd).isEnabled());
    auto off = platform::makeInMemoryUserDefaults({{CharacterMusicPreference::key, false}});
    EXPECT_FALSE(CharacterMusicPreference(off).isEnabled());

    CharacterMusicPreference preference(fresh);
    auto updates = preference.updates();
    EXPECT_EQ(runBlocking(updates.next()), true);  // the current value first
    preference.setEnabled(true);
    EXPECT_FALSE(fresh->contains(CharacterMusicPreference::key));  // no change: nothing written
    preference.setEnabled(false);
    EXPECT_EQ(fresh->object(CharacterMusicPreference::key), platform::DefaultsValue(false));
    // The stream goes from true straight to false, so the redundant setEnabled(true) queued no
    // element.
    EXPECT_EQ(runBlocking(updates.next()), false);
}

class CharacterMusicPlayerTest : public testing::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        runBlocking(engine->open().value());
    }
    void TearDown() override {
        music.reset();
        MainThreadTest::TearDown();
    }
    // The audio player's settled state, after the main thread and the audio worker ran.
    PlayerState settled() {
        // Main-thread work runs first, so whatever it hands to the engine is already on its way
        // when the blocking statistics calls wait for the engine's answers.
        main->runUntilIdle();
        runBlocking(engine->statistics());
        runBlocking(engine->statistics());
        return player->state();
    }
    std::vector<PlayerState> takeStates() {
        settled();
        std::lock_guard lock(mutex);
        // Exchanging leaves the list empty, so the next call returns only the changes made since
        // this one.
        return std::exchange(states, {});
    }

    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine();
    // Declared before the player whose callback uses them, the mutex and the list are destroyed
    // after it.
    std::mutex mutex;
    std::vector<PlayerState> states;
    std::shared_ptr<audioengine::AudioPlayer> player = std::make_shared<audioengine::AudioPlayer>(
        "music", audioengine::PlayerStateBlock<PlayerState>{[this](PlayerState state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        }});
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<CharacterMusicPreference> preference = std::make_shared<CharacterMusicPreference>(defaults);
    std::shared_ptr<CharacterMusicPlayer> music = CharacterMusicPlayer::make(*engine, player, preference);
    ThemeFile theme, other;
};

TEST_F(CharacterMusicPlayerTest, FollowsThePreferenceDuringACall) {
    music->setFile(theme.url());  // not started: nothing plays
    EXPECT_EQ(settled(), PlayerState::stopped);
    music->start();
    EXPECT_EQ(settled(), PlayerState::playing);
    EXPECT_TRUE(engine->state().output.format.has_value());  // the player is an engine source

    takeStates();
    music->setFile(theme.url());  // the same file: not interrupted
    EXPECT_TRUE(takeStates().empty());

    preference->setEnabled(false);
    EXPECT_EQ(settled(), PlayerState::stopped);
    preference->setEnabled(true);
    EXPECT_EQ(settled(), PlayerState::playing);

    music->setFile(other.url());  // a new file: restarted with it
    EXPECT_EQ(settled(), PlayerState::playing);
    // Clearing the file stops playback but does not undo start(): the next setFile plays without
    // another call to it.
    music->setFile(std::nullopt);
    EXPECT_EQ(settled(), PlayerState::stopped);
    music->setFile(theme.url());
    EXPECT_EQ(settled(), PlayerState::playing);

    music->stop();
    EXPECT_EQ(settled(), PlayerState::stopped);
    preference->setEnabled(false);
    preference->setEnabled(true);  // no longer followed
    EXPECT_EQ(settled(), PlayerState::stopped);
    music->start();  // the current value applies at once
    EXPECT_EQ(settled(), PlayerState::playing);
    music->pause();
    EXPECT_EQ(settled(), PlayerState::paused);
    music->start();
    EXPECT_EQ(settled(), PlayerState::playing);
}

}  // namespace
}  // namespace lumora::core
