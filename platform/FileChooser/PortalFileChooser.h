#pragma once

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on
// the session bus, xdg-desktop-portal with the desktop's own dialog): OpenFile
// with a handle token of ours, the answer in the request's Response signal.
// Where no portal answers the call, the answer is `unavailable`. The URIs the
// portal returns are outside input: only file:// URIs of existing regular
// files are kept, the rest logged and dropped. Lives on the thread that makes
// it (the main thread).

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <vector>

#include "DesktopPortal/PortalRequest.h"
#include "FileChooser/FileChooser.h"

namespace lumora::platform {

class PortalFileChooser final : public QObject, public FileChooser {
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

private:
    PortalRequests requests_;
};

}  // namespace lumora::platform
