/*
 * Runs the scene runner with the motion backend inside the test process and talks to it over a
 * socket in length-prefixed JSON frames. It checks that speech is held back until its motion
 * exists, that it does not wait when there are no packs, and that its bytes return unchanged
 * either way. Scene time is a test clock which the test loop advances by hand, while model loading
 * and the socket run in real time, so the loops also carry real deadlines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Clock.h"
#include "Foundation/JSONCoding.h"
#include "RenderingChannel/FrameAccumulator.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "RenderingProtocol/SpeechCommand.h"
#include "scenerunner/HeadlessBackend.h"
#include "scenerunner/SceneRunner.h"
#include "scenerunner/motion/MotionBackend.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::scenerunner {
namespace {

namespace fs = std::filesystem;
namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
using namespace std::chrono_literals;

// The scene logic with the motion backend on the real library, its clock a
// TestClock, spoken to over a socket pair as the host speaks to it.
class SpeechWithMotion {
public:
    explicit SpeechWithMotion(bool packs) {
        fs::copy_file(MOTIONSYNTH_LIBRARY, folder / "libMotionSynth.so");
        // The backend looks in this temporary folder, so the link decides whether the models can
        // be loaded.
        if (packs) fs::create_symlink(MOTIONSYNTH_BUNDLE_DIR, folder / "bundles");
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
        // This end stays with the test and plays the host; the other goes to the runner as its
        // channel.
        host = ends[0];
        motion = std::make_shared<motion::MotionBackend>(std::make_shared<HeadlessBackend>(400, 600), folder.path().string());
        SceneRunner::Options options;
        options.channelDescriptor = ends[1];
        options.clock = clock;
        // An empty function, so that a call to it cannot end the test process, which still has
        // other cases to run.
        options.exit = [](int) {};
        runner = SceneRunner::make(motion, std::move(options));
        runner->start();
    }
    ~SpeechWithMotion() {
        // The runner lets its backend go once it has seen the host hang up;
        // only then can the next core take the library's callbacks.
        ::close(host);
        // Closing the socket comes first because the hang-up is what makes the runner release the
        // backend. Dropping this reference alone would not show that it has.
        runner.reset();
        // A use count of 1 means only this object's own reference is left. The wait gives up after
        // ten real seconds so that a stuck runner cannot hang the tests.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (motion.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    }

    void send(rp::RenderingCommand command) {
        const std::string text = platform::encodeJSONText(nlohmann::ordered_json(command));
        const auto frame = renderingchannel::makeFrame(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        // MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE that would
        // kill the process. The size check also catches a frame sent only in part.
        ASSERT_EQ(::send(host, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }

    // The next event, if one comes within the wait.
    std::optional<rp::RenderingEvent> next(int waitMilliseconds) {
        pollfd readable{host, POLLIN, 0};
        // The wait covers only the arrival of the first bytes; once a frame has begun, the reads
        // block until it is whole. A hang-up also makes the socket readable, and then the read
        // fails and the result is empty, just as for a timeout.
        if (::poll(&readable, 1, waitMilliseconds) != 1) return std::nullopt;
        std::uint8_t length[4];
        if (!readAll(length, 4)) return std::nullopt;
        // The length is big-endian and leaves out its own four bytes: 0, 0, 1, 4 announces a
        // payload of 260 bytes.
        std::vector<std::uint8_t> payload((std::size_t{length[0]} << 24) | (std::size_t{length[1]} << 16) |
                                          (std::size_t{length[2]} << 8) | length[3]);
        if (!readAll(payload.data(), payload.size())) return std::nullopt;
        return platform::decodeJSON<rp::RenderingEvent>(payload);
    }

    // Declared first and so destroyed last, after the runner and the backend that use the library
    // inside it.
    testsupport::TemporaryFolder folder{"lumora-speech-motion"};
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<motion::MotionBackend> motion;
    std::shared_ptr<SceneRunner> runner;
    int host = -1;

private:
    // A stream read may return less than was asked for, so this goes on until size bytes are in.
    // It returns false on a hang-up or an error.
    bool readAll(std::uint8_t* into, std::size_t size) {
        while (size > 0) {
            const ssize_t got = ::read(host, into, size);
            if (got <= 0) return false;
            into += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }
};

TEST(SpeechWithMotionTest, TheFirstPieceWaitsForMotionAndEveryByteComesBack) {
    struct Case {
        const char* name;
        bool packs;
    };
    for (const Case c : {Case{"with packs", true}, Case{"without packs", false}}) {
        SCOPED_TRACE(c.name);
        SpeechWithMotion scene(c.packs);
        scene.send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
        // The models load on a thread of their own, in real time.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Idle counts as not finished too, because the command may not have been handled yet when
        // the state is first read.
        while (scene.motion->core().loadState() == motion::MotionCore::LoadState::loading ||
               scene.motion->core().loadState() == motion::MotionCore::LoadState::idle) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(5ms);
        }
        // Compares two booleans: the models must be loaded with packs and must not be without
        // them.
        EXPECT_EQ(scene.motion->core().loadState() == motion::MotionCore::LoadState::loaded, c.packs);

        // 1.5 s of sound at 24,000 samples a second.
        std::vector<float> samples(36'000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.013f * static_cast<float>(i));
        std::vector<std::uint8_t> sent;
        for (auto& append : rp::makeAppends("s1", samples)) {
            sent.insert(sent.end(), append.audio.begin(), append.audio.end());
            scene.send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{std::move(append)}}});
        }
        scene.send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{rp::speechcommand::Complete{"s1"}}}});

        // Before the first piece the scene's clock moves only once the motion
        // is there (the runner polls for it on that clock), so however slowly
        // this machine runs, neither the limit nor a slow read of the commands
        // shows up as scene time; afterwards 100 ms per real 10 ms.
        std::vector<std::uint8_t> received;
        int firsts = 0;
        bool completed = false;
        std::optional<ck::Clock::Duration> firstAt;
        double reachAtFirst = 0;
        // Nothing has advanced the clock yet, so this is also the scene time at which the speech
        // was sent.
        const auto start = scene.clock->now();
        const auto speechDeadline = std::chrono::steady_clock::now() + 60s;
        while (!completed) {
            ASSERT_LT(std::chrono::steady_clock::now(), speechDeadline) << "gave up waiting";
            // Takes all events that are ready, without waiting, before the clock moves again, so
            // the first piece is stamped with the scene time before the next step.
            while (auto event = scene.next(0)) {
                const auto* speech = event->as<rp::renderingevent::Speech>();
                if (!speech) continue;
                if (const auto* audio = std::get_if<rp::speechevent::Audio>(&speech->event.value)) {
                    if (!firstAt) {
                        firstAt = scene.clock->now() - start;
                        // Read at the moment the first piece arrives, as evidence that motion was
                        // there by then.
                        reachAtFirst = scene.motion->motionReach("s1");
                    }
                    received.insert(received.end(), audio->audio.begin(), audio->audio.end());
                    firsts += audio->isFirst ? 1 : 0;
                }
                if (std::holds_alternative<rp::speechevent::SpeechCompleted>(speech->event.value)) completed = true;
            }
            const double reach = scene.motion->motionReach("s1");
            if (firstAt) scene.clock->advance(100ms);
            else if (reach > 0 && reach < std::numeric_limits<double>::infinity()) scene.clock->advance(5ms);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(received, sent);
        EXPECT_EQ(firsts, 1);
        // Fatal, because the checks below dereference the optional.
        ASSERT_TRUE(firstAt);
        EXPECT_LT(*firstAt, SceneRunner::motionWaitLimit) << "it played once its motion was there, not at the limit";
        EXPECT_GT(reachAtFirst, 0.0);
        // Exactly zero can be asked for, since the clock moves only in this loop.
        if (!c.packs) EXPECT_EQ(*firstAt, ck::Clock::Duration::zero()) << "without motion nothing waits";
    }
}

}  // namespace
}  // namespace lumora::scenerunner
