#pragma once

#include "API/InputEncoding.h"

namespace lumora::api {

// The value's members as URL query items, after any query the URL already
// has. Strings go as their characters, numbers in decimal, flags as
// "true"/"false", arrays and objects as compact JSON; a null member gives no
// item. A value that is not an object gives no items. No body, no content type.
class URLQueryEncoding final : public InputEncoding {
public:
    void encodeJSON(const nlohmann::json& value, http::URLRequest& request) const override;
};

}  // namespace lumora::api
