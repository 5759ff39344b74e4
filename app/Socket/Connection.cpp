/*
 * Names a visual kind; anything but camera reads "screenshot".
 */
#include "Socket/Connection.h"

namespace lumora::socket {

const char* toString(VisualKind kind) noexcept {
    return kind == VisualKind::camera ? "camera" : "screenshot";
}

}  // namespace lumora::socket
