#include <mutex>

#include "Camera/CameraEngine.h"

namespace lumora::camera::CameraPermission {

namespace {

std::mutex mutex;

Source& current() {
    static Source source = defaultSource();
    return source;
}

Source copy() {
    std::lock_guard lock(mutex);
    return current();
}

}  // namespace

Source defaultSource() {
    return {[] { return Status::authorized; },
            []() -> concurrencykit::Task<Status> { co_return Status::authorized; }};
}

void setSource(Source source) {
    std::lock_guard lock(mutex);
    current() = std::move(source);
}

Status status() { return copy().status(); }

concurrencykit::Task<Status> requestAccess() {
    auto source = copy();
    co_return co_await source.requestAccess();
}

}  // namespace lumora::camera::CameraPermission
