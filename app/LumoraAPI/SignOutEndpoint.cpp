#include "LumoraAPI/SignOutEndpoint.h"

#include <nlohmann/json.hpp>

namespace lumora::lumoraapi {

void to_json(nlohmann::json& json, const SignOutEndpoint::Empty&) {
    json = nlohmann::json::object();
}

}  // namespace lumora::lumoraapi
