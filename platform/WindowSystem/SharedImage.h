#pragma once

// Images read from the X server through shared memory (MIT-SHM): the server
// writes a drawable's pixels into a segment both sides attached, so a reader
// that takes the same area every frame needs no buffer of its own per frame
// (each a fresh mapping once it passes the allocator's threshold) and no copy
// out of the reply. The segment is private and marked for removal as soon as
// both sides hold it: it goes with the last of them, whatever way the process
// ends. A server on another host cannot attach it; callers keep GetImage then.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace lumora::windowsystem {

class SharedImage {
public:
    // A segment of `bytes` attached to `connection`; none when the server
    // lacks MIT-SHM, `bytes` is zero, or either side could not attach.
    static std::unique_ptr<SharedImage> attach(xcb_connection_t* connection, std::size_t bytes);
    // Detaches both sides; the connection must still be open.
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    std::size_t size() const noexcept { return bytes_; }

    // What a read found: the Z-pixmap pixels in the segment, valid until
    // the next read.
    struct Pixels {
        const std::uint8_t* data = nullptr;
        std::size_t bytes = 0;
        std::uint8_t depth = 0;
    };
    // Asks the server to write the Z-pixmap image of `drawable`'s area (all
    // planes) into the segment, from `offset` bytes on; sent beside other
    // requests, one round trip serves them all (several areas at offsets
    // apart, too).
    struct Request {
        unsigned int sequence = 0;
        std::size_t offset = 0;
    };
    Request request(std::uint32_t drawable, int x, int y, int width, int height, std::size_t offset = 0);
    // Waits for the reply to `request`: the pixels are read only once the
    // server has written them. None when it refused (the drawable is gone,
    // the area lies outside it) or the image does not fit the segment from
    // its offset.
    std::optional<Pixels> take(Request request);

private:
    SharedImage(xcb_connection_t* connection, std::uint32_t segment, void* address, std::size_t bytes);

    xcb_connection_t* connection_;
    std::uint32_t segment_;
    void* address_;
    std::size_t bytes_;
};

}  // namespace lumora::windowsystem
