// The camera card's model over the real camera view model and service, on
// fake cameras whose access answer is scripted: the faces, the preview
// started and given up, and an access answer that comes after the card left.

#include "Settings/SettingsCameraPreview.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Settings/tests/FakeCameraWorld.h"

namespace {

using namespace lumora;
using settings::SettingsCameraPreview;
using Phase = SettingsCameraPreview::Phase;
using videocapture::AccessStatus;
namespace ck = concurrencykit;

class CameraPreviewModel : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        world.emplace();
        world->cameras->add(settings::cameratest::fakeCamera("front", "Front Camera"));
        preview = SettingsCameraPreview::make(world->service, world->capture);
    }
    void TearDown() override {
        // What the test set off settles before the camera goes.
        if (preview) preview->stop();
        drain();
        preview.reset();
        world.reset();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
    // The service answers from its own thread.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        main->runUntilIdle();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main->runOneWaiting(std::chrono::milliseconds(20));
            main->runUntilIdle();
        }
        return true;
    }
    // For checks that nothing came on: lets what a tap set off settle.
    void drain() {
        for (int i = 0; i < 10; ++i) {
            main->runOneWaiting(std::chrono::milliseconds(20));
            main->runUntilIdle();
        }
    }
    bool open() const { return world->isOpen("front"); }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::optional<settings::cameratest::FakeCameraWorld> world;
    std::shared_ptr<SettingsCameraPreview> preview;
};

TEST_F(CameraPreviewModel, TheFaceFollowsTheAccessAndAGrantShowsThePicture) {
    struct Case {
        AccessStatus access;
        AccessStatus answer;
        Phase before;
        Phase after;
        bool opens;
    };
    const Case cases[] = {
        {AccessStatus::notDetermined, AccessStatus::authorized, Phase::showPreview, Phase::active, true},
        {AccessStatus::notDetermined, AccessStatus::denied, Phase::showPreview, Phase::denied, false},
        {AccessStatus::authorized, AccessStatus::authorized, Phase::showPreview, Phase::active, true},
        {AccessStatus::denied, AccessStatus::authorized, Phase::denied, Phase::denied, false},
        {AccessStatus::restricted, AccessStatus::authorized, Phase::denied, Phase::denied, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(static_cast<int>(each.access) * 10 + static_cast<int>(each.answer));
        world->cameras->setAccess(each.access);
        world->answer = each.answer;
        world->prompts = 0;
        preview->start();
        EXPECT_TRUE(preview->isObserving());
        EXPECT_EQ(preview->phase(), each.before);
        preview->requestPreview();
        if (each.opens) {
            ASSERT_TRUE(runUntil([&] { return open(); }));
        } else {
            drain();
        }
        EXPECT_EQ(preview->phase(), each.after);
        EXPECT_EQ(preview->previewRequested(), each.opens);
        EXPECT_EQ(open(), each.opens);
        EXPECT_EQ(world->prompts, each.access == AccessStatus::notDetermined ? 1 : 0);
        // Leaving the screen gives the picture up.
        preview->stop();
        EXPECT_FALSE(preview->previewRequested());
        EXPECT_FALSE(preview->isObserving());
        ASSERT_TRUE(runUntil([&] { return !open(); }));
    }
}

TEST_F(CameraPreviewModel, AConversationTakingTheCameraEndsThePreviewAndItStaysEndedAfterwards) {
    int changes = 0;
    preview->addObserver([&] { ++changes; });
    preview->start();
    preview->requestPreview();
    ASSERT_TRUE(runUntil([&] { return preview->phase() == Phase::active; }));
    EXPECT_GT(changes, 0);

    world->capture->setEnabled(true);
    ASSERT_TRUE(runUntil([&] { return world->capture->isActive(); }));
    EXPECT_EQ(preview->phase(), Phase::cameraActive);
    EXPECT_FALSE(preview->previewRequested());
    // Asking while the conversation has the camera does nothing.
    preview->requestPreview();
    drain();
    EXPECT_FALSE(preview->previewRequested());

    world->capture->setEnabled(false);
    ASSERT_TRUE(runUntil([&] { return !world->capture->isActive() && !open(); }));
    EXPECT_EQ(preview->phase(), Phase::showPreview);  // the offer, not the picture
}

TEST_F(CameraPreviewModel, AnAnswerArrivingAfterTheCardLeftStartsNoPreview) {
    world->cameras->setAccess(AccessStatus::notDetermined);
    world->holdAnswer = true;
    preview->start();
    preview->requestPreview();
    ASSERT_TRUE(runUntil([&] { return world->held.has_value(); }));
    preview->stop();
    world->held->resume();
    world->held.reset();
    drain();
    EXPECT_EQ(world->prompts, 1);
    EXPECT_FALSE(preview->previewRequested());
    EXPECT_FALSE(open());
    EXPECT_EQ(preview->phase(), Phase::showPreview);
}

TEST_F(CameraPreviewModel, OffScreenNothingStartsAndReleasingTheModelStopsNothing) {
    // Asked before the card came on screen: nothing would stop it, so nothing starts.
    preview->requestPreview();
    drain();
    EXPECT_FALSE(preview->previewRequested());
    EXPECT_FALSE(open());
    preview->start();
    preview->requestPreview();
    ASSERT_TRUE(runUntil([&] { return open(); }));
    // Released without leaving the screen: only the rows' stop gives the preview up.
    preview.reset();
    drain();
    EXPECT_TRUE(open());
}

}  // namespace
