#pragma once

// The camera as the settings see it, without hardware: the real camera
// service and camera view models over fake cameras whose access answer is
// scripted (asking settles a never-asked access to `answer`, at once or when
// the test lets a held answer through). Shared by the model and view tests.

#include <optional>
#include <vector>

#include "Camera/CameraCaptureEngine.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"
#include "MainSession/CameraViewModels.h"
#include "VideoCapture/FakeVideoDevices.h"

namespace lumora::settings::cameratest {

struct NoCameraAnalytics final : core::CameraAnalyticsProtocol {
    void log(const core::CameraAnalytics&) override {}
};

inline videocapture::FakeVideoDevices::Camera fakeCamera(std::string id, std::string name) {
    return {videocapture::VideoDevice{id, std::move(name), false, "/dev/video-" + id}, 4, 2,
            {std::vector<std::uint8_t>(4 * 2 * 3, 0x40)}, std::nullopt};
}

class FakeCameraWorld {
public:
    using AccessStatus = videocapture::AccessStatus;
    using Status = camera::CameraPermission::Status;

    // Call on the test's main executor, after it is installed.
    FakeCameraWorld() {
        camera::CameraPermission::setSource({[this] { return camera::CameraPermission::statusOf(cameras->accessStatus()); },
                                             [this]() -> concurrencykit::Task<Status> {
                                                 if (holdAnswer) {
                                                     co_await concurrencykit::withContinuation<void>(
                                                         [this](concurrencykit::Continuation<void> c) { held = c; });
                                                 }
                                                 if (cameras->accessStatus() == AccessStatus::notDetermined) {
                                                     ++prompts;
                                                     cameras->setAccess(answer);
                                                 }
                                                 co_return camera::CameraPermission::statusOf(cameras->accessStatus());
                                             }});
        auto engine = camera::makeCameraEngine({camera::CameraPreset::medium, true, cameras, nullptr});
        service = core::CameraService::make(engine, std::make_shared<NoCameraAnalytics>(),
                                            [](const images::PixelBuffer&, const images::ConversionOptions&) {
                                                return images::CompressedImage{{}, "image/jpeg", {1, 1}};
                                            });
        capture = ui::CameraViewModel::make(service, std::make_shared<NoCameraAnalytics>());
        devices = ui::CameraDevicesViewModel::make(service);
    }
    // The test's main executor must still run: the service's last jobs reach it.
    ~FakeCameraWorld() {
        if (held) held->resume();
        concurrencykit::runBlocking(service->stopCapture());
        concurrencykit::runBlocking(service->stopPreview());
        camera::CameraPermission::setSource(camera::CameraPermission::defaultSource());
    }
    FakeCameraWorld(const FakeCameraWorld&) = delete;
    FakeCameraWorld& operator=(const FakeCameraWorld&) = delete;

    bool isOpen(const std::string& id) const { return cameras->isOpen(id); }

    std::shared_ptr<videocapture::FakeVideoDevices> cameras = std::make_shared<videocapture::FakeVideoDevices>();
    AccessStatus answer = AccessStatus::authorized;
    bool holdAnswer = false;
    std::optional<concurrencykit::Continuation<void>> held;
    int prompts = 0;
    std::shared_ptr<core::CameraService> service;
    std::shared_ptr<ui::CameraViewModel> capture;
    std::shared_ptr<ui::CameraDevicesViewModel> devices;
};

}  // namespace lumora::settings::cameratest
