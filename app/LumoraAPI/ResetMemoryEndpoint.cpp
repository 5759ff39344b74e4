#include "LumoraAPI/ResetMemoryEndpoint.h"

#include "LumoraAPI/PathSegment.h"

namespace lumora::lumoraapi {

ResetMemoryEndpoint::ResetMemoryEndpoint(const std::string& characterId)
    : path("api/relay/" + percentEncodedPathSegment(characterId)) {}

}  // namespace lumora::lumoraapi
