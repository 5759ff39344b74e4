#pragma once

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on
// the session bus, xdg-desktop-portal with the desktop's own dialog): OpenFile
// with a handle token of ours, the answer in the request's Response signal.
// Where no portal answers the call, the answer is `unavailable`. The URIs the
// portal returns are outside input: only file:// URIs of existing regular
// files are kept, the rest logged and dropped. Lives on the thread that makes
// it (the main thread).

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "FileChooser/FileChooser.h"

namespace lumora::platform {

class PortalFileChooser final : public QObject, protected QDBusContext, public FileChooser {
    Q_OBJECT
public:
    explicit PortalFileChooser(QDBusConnection bus, QObject* parent = nullptr);
    // Dialogs still open count as cancelled.
    ~PortalFileChooser() override;

    void chooseFiles(FileChooserRequest request, std::function<void(FileChooserAnswer)> answer) override;

    // The portal's name on the bus.
    static const char* serviceName();
    // The regular files that `uris` name as file:// URIs, in their order.
    static std::vector<std::filesystem::path> acceptedFiles(const QStringList& uris);

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    struct Pending {
        std::function<void(FileChooserAnswer)> answer;
    };
    void follow(const QString& path);
    void unfollow(const QString& path);
    // Answers and forgets the request at `path`, once.
    void finish(const QString& path, FileChooserAnswer answer);

    QDBusConnection bus_;
    std::map<QString, Pending> pending_;  // by request path
    std::uint64_t nextToken_ = 0;
};

}  // namespace lumora::platform
