#include "LumoraAPI/ResetMemoryEndpoint.h"

#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {

ResetMemoryEndpoint::ResetMemoryEndpoint(const std::string& characterId)
    : path("api/relay/" + platform::percentEncodedPathSegment(characterId)) {}

}  // namespace lumora::lumoraapi
