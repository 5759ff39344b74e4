#pragma once

// The drop on the composer at the view edge: a QMimeData becomes the drop's
// items through the Qt-free reader (its "text/uri-list" text and its image
// data). An image Qt carries without a type of its own travels as PNG.

#include <vector>

#include "Composer/DropItem.h"

class QMimeData;

namespace lumora::composer {

std::vector<DropItem> dropItems(const QMimeData& mime);

}  // namespace lumora::composer
