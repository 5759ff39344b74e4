// Channel c of a face frame is the property that propertyIndices[c] selects in propertyHandles.
#pragma once

#include "Runtime.h"

namespace jobkernels::detail {

inline void writeChannel(const Stream& stream, const NativeArray<PropertyStreamHandle>& handles,
                         const NativeArray<int32_t>& indices, int32_t channel, float value) {
    stream.setFloat(at(handles, at(indices, channel, "propertyIndices"), "propertyHandles"), value);
}

} // namespace jobkernels::detail
