#pragma once

#include "API/InputEncoding.h"

namespace lumora::api {

// The value as a JSON body, with "Content-Type: application/json".
class JSONEncoding final : public InputEncoding {
public:
    void encodeJSON(const nlohmann::json& value, http::URLRequest& request) const override;
};

}  // namespace lumora::api
