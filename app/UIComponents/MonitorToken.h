#pragma once

// Owns one installed event monitor and removes it exactly once: when it is
// released, replaced or destroyed. It moves but never copies, so no monitor
// is removed twice or left behind.

#include "ConcurrencyKit/Token.h"

namespace lumora::uicomponents {

using MonitorToken = concurrencykit::Token;

}  // namespace lumora::uicomponents
