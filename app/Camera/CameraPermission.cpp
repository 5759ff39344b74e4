/*
 * Answers permission questions through a replaceable, process-wide source. Callers copy the source
 * under a lock and run its closures after releasing it.
 */
#include <mutex>

#include "Camera/CameraEngine.h"
#include "VideoCapture/VideoCapture.h"

namespace lumora::camera::CameraPermission {

namespace {

// Guards the source returned by current(), which must be called with this held.
std::mutex mutex;

Source& current() {
    static Source source = defaultSource();
    return source;
}

// Returning a copy frees the lock before a closure runs, so a closure may itself call setSource
// without deadlock.
Source copy() {
    std::lock_guard lock(mutex);
    return current();
}

}  // namespace

Status statusOf(videocapture::AccessStatus access) {
    switch (access) {
        case videocapture::AccessStatus::notDetermined: return Status::notDetermined;
        case videocapture::AccessStatus::authorized: return Status::authorized;
        case videocapture::AccessStatus::denied: return Status::denied;
        case videocapture::AccessStatus::restricted: return Status::restricted;
    }
    // A value outside the enumeration counts as denied.
    return Status::denied;
}

// No desktop prompts for cameras: access is the nodes' file permissions,
// so asking only reads the answer again.
Source defaultSource() {
    auto read = [] { return statusOf(videocapture::sharedVideoDeviceSource()->accessStatus()); };
    return {read, [read]() -> concurrencykit::Task<Status> { co_return read(); }};
}

void setSource(Source source) {
    std::lock_guard lock(mutex);
    current() = std::move(source);
}

Status status() { return copy().status(); }

concurrencykit::Task<Status> requestAccess() {
    // The local copy lives in the coroutine's frame, so the closure outlasts the await even if the
    // source is replaced meanwhile.
    auto source = copy();
    co_return co_await source.requestAccess();
}

}  // namespace lumora::camera::CameraPermission
