#pragma once

// The UI module's compiled-in resources (the diary's motion files), by their
// path under app/UI/resources: "Motion/diary-love.json".

#include <optional>
#include <string_view>

namespace lumora::ui {

std::optional<std::string_view> uiResource(std::string_view path);

}  // namespace lumora::ui
