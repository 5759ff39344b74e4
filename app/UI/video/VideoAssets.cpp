/*
 * Turns a clip's name into the address of its compiled-in resource, registering the resources on
 * the first call, and remembers missing names so that each is logged once.
 */
#include "UI/video/VideoAssets.h"

#include <QFile>

#include <mutex>
#include <set>
#include <string>

#include "FernhollowLogger/Logger.h"

// Q_INIT_RESOURCE must be used outside any namespace, hence this function at file scope.
static void registerVideoResources() { Q_INIT_RESOURCE(UIVideos); }

namespace lumora::ui {

namespace video_assets {
const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Video");
    return logger;
}
}  // namespace video_assets

std::optional<QUrl> videoAssetURL(std::string_view name) {
    static std::once_flag registered;
    std::call_once(registered, registerVideoResources);
    const QString path = QStringLiteral("/UI/video/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                         QStringLiteral(".webm");
    // QFile finds the resource as ":/UI/video/tg_video.webm", while the returned address names the
    // same path with the qrc scheme.
    if (QFile::exists(QLatin1Char(':') + path)) {
        QUrl url;
        url.setScheme(QStringLiteral("qrc"));
        url.setPath(path);
        return url;
    }
    static std::mutex mutex;
    static std::set<std::string, std::less<>> missing;
    std::lock_guard lock(mutex);
    // emplace reports true only for a name not seen before; the lock covers the set for callers on
    // several threads.
    if (missing.emplace(name).second) {
        video_assets::log().error([&] { return "no compiled-in clip named " + std::string(name); });
    }
    return std::nullopt;
}

}  // namespace lumora::ui
