#include "VMRingBuffer/VMRingBuffer.h"

#include <string>

namespace lumora::vmringbuffer {

VMRingBufferFailure::VMRingBufferFailure(Kind kind, std::int64_t requested, std::int64_t limit)
    : std::runtime_error(kind == Kind::capacityOutOfRange
                             ? "capacityOutOfRange(requested: " + std::to_string(requested) + ", limit: " + std::to_string(limit) + ")"
                             : "mappingFailed(requested: " + std::to_string(requested) + ")"),
      kind_(kind), requested_(requested), limit_(limit) {}

}  // namespace lumora::vmringbuffer
