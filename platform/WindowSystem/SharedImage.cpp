/*
 * Creates a System V segment, attaches it here and in the X server, then reads pixels in two
 * steps. A request sends the image call and keeps only its sequence number and offset; the take
 * waits for that reply and returns a pointer into the segment, since the reply itself carries no
 * pixels. Each request is to be taken once, and the pixels must not outlive the object.
 */
#include "WindowSystem/SharedImage.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace lumora::windowsystem {

std::unique_ptr<SharedImage> SharedImage::attach(xcb_connection_t* connection, std::size_t bytes) {
    if (!connection || bytes == 0) return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present) return nullptr;
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    // Read-only here, writable for the server (the attach below): only it writes.
    void* address = ::shmat(id, nullptr, SHM_RDONLY);
    // shmat reports failure as -1, not null. Nothing is attached yet, so the segment is removed by
    // hand.
    if (address == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // Waits for the server's answer, so the removal below can't come before the server's attach.
    // The last 0 asks for a writable attach there.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id), 0));
    // Both sides hold it now (or the server never will): it goes with the last.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        ::shmdt(address);
        return nullptr;
    }
    return std::unique_ptr<SharedImage>(new SharedImage(connection, segment, address, bytes));
}

SharedImage::SharedImage(xcb_connection_t* connection, std::uint32_t segment, void* address, std::size_t bytes)
    : connection_(connection), segment_(segment), address_(address), bytes_(bytes) {}

SharedImage::~SharedImage() {
    xcb_shm_detach(connection_, segment_);
    // Without the flush the detach could stay in xcb's output buffer.
    xcb_flush(connection_);
    ::shmdt(address_);
}

SharedImage::Request SharedImage::request(std::uint32_t drawable, int x, int y, int width, int height, std::size_t offset) {
    const auto cookie = xcb_shm_get_image(connection_, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u,
                                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, static_cast<std::uint32_t>(offset));
    return {cookie.sequence, offset};
}

std::optional<SharedImage::Pixels> SharedImage::take(Request request) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_shm_get_image_reply(connection_, xcb_shm_get_image_cookie_t{request.sequence}, &error);
    std::free(error);
    if (!reply) return std::nullopt;
    // Size and depth are copied out before the reply is freed; the data pointer leads into the
    // segment.
    const Pixels pixels{static_cast<const std::uint8_t*>(address_) + request.offset, reply->size, reply->depth};
    std::free(reply);
    // The offset is compared first so the subtraction can't wrap. In a segment of 1000 bytes, 500
    // bytes from offset 600 are refused, as only 400 remain.
    if (request.offset > bytes_ || pixels.bytes > bytes_ - request.offset) return std::nullopt;
    return pixels;
}

}  // namespace lumora::windowsystem
