#pragma once

// Frames of one PipeWire video node, over a connection the desktop handed us
// (the screen-cast portal's remote): a stream of our own, on a thread loop of
// its own, that takes raw 32-bit pictures (BGRx, BGRA, RGBx, RGBA) in
// buffers it can map (memory pointers or memory fds) and copies each frame
// out. Its events run on that loop's thread; the destructor stops the loop
// first, so none runs after it.

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumora::platform {

class PipeWireVideoStream {
public:
    struct Events {
        // Whether the next frame is wanted (null: every one); one that is not
        // goes back to the producer uncopied.
        std::function<bool()> wanted;
        // One whole frame, as 32-bit RGB.
        std::function<void(QImage)> frame;
        // The stream failed or its producer went away; why, for the log.
        std::function<void(std::string)> ended;
    };

    // Connects over `fd` (taken over, closed here on failure too) to `node`;
    // null with the reason when PipeWire refuses.
    static std::unique_ptr<PipeWireVideoStream> open(int fd, std::uint32_t node, Events events, std::string& whyNot);
    ~PipeWireVideoStream();
    PipeWireVideoStream(const PipeWireVideoStream&) = delete;
    PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

    struct Impl;

private:
    explicit PipeWireVideoStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
