#pragma once

// The clips the UI ships, by the names its views use ("tg_video"): our own
// WebM files (VP9 + Opus) compiled in under :/UI/video/, each beside the
// command that made it. A clip is played from the resource by its address,
// so it shows at once like a local file.

#include <QUrl>

#include <optional>
#include <string_view>

namespace lumora::ui {

// The compiled-in clip's address ("qrc:/UI/video/<name>.webm"); none, logged
// once per name, when the build has no such clip.
std::optional<QUrl> videoAssetURL(std::string_view name);

}  // namespace lumora::ui
