#pragma once

// The field-hash combiner lives in Foundation so that modules below Core hash
// the same way; Core's records keep calling it unqualified.

#include "Foundation/Hashing.h"

namespace lumora::core {
using platform::hashCombine;
}  // namespace lumora::core
