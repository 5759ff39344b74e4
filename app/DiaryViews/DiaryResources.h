#pragma once

// The diary views' compiled-in resources (the motion files), by their path
// under app/DiaryViews/resources: "Motion/diary-love.json".

#include <optional>
#include <string_view>

namespace lumora::ui {

std::optional<std::string_view> diaryResource(std::string_view path);

}  // namespace lumora::ui
