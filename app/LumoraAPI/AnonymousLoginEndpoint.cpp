#include "LumoraAPI/AnonymousLoginEndpoint.h"

#include <nlohmann/json.hpp>

namespace lumora::lumoraapi {

void to_json(nlohmann::json& json, const AnonymousLoginEndpoint::Empty&) {
    json = nlohmann::json::object();
}

}  // namespace lumora::lumoraapi
