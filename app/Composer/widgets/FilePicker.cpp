#include "Composer/widgets/FilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"

namespace lumora::composer {

using concurrencykit::Continuation;
using concurrencykit::Task;

namespace filepicker {

// The MIME types a pattern stands for: itself, or every type Qt reads under "type/*".
QStringList expand(const std::string& pattern) {
    const QString text = QString::fromStdString(pattern);
    if (!text.endsWith(QLatin1String("/*"))) return {text};
    const QString prefix = text.left(text.size() - 1);
    QStringList types;
    for (const auto& supported : QImageReader::supportedMimeTypes()) {
        const QString name = QString::fromLatin1(supported);
        if (name.startsWith(prefix)) types.push_back(name);
    }
    return types;
}

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The folder of the last chosen file, for the next dialog of this run (main thread only).
QString& lastFolder() {
    static QString folder;
    return folder;
}

}  // namespace filepicker

QString filePickerStartFolder(const QString& lastUsed) {
    if (filepicker::isFolder(lastUsed)) return lastUsed;
    // The environment's value wins, as the XDG user-dirs tools have it; Qt
    // reads user-dirs.dirs but falls back to ~/Pictures, which may not exist.
    const QString fromEnvironment = qEnvironmentVariable("XDG_PICTURES_DIR");
    if (filepicker::isFolder(fromEnvironment)) return fromEnvironment;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (filepicker::isFolder(pictures)) return pictures;
    return QDir::homePath();
}

QString filePickerNameFilter(const std::vector<std::string>& allowedTypes) {
    QMimeDatabase database;
    QStringList patterns;
    for (const auto& allowed : allowedTypes) {
        for (const auto& name : filepicker::expand(allowed)) {
            const QMimeType type = database.mimeTypeForName(name);
            if (!type.isValid()) continue;
            for (const auto& glob : type.globPatterns()) {
                if (!patterns.contains(glob)) patterns.push_back(glob);
            }
        }
    }
    if (patterns.isEmpty()) return {};
    std::sort(patterns.begin(), patterns.end());
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

Task<std::vector<std::filesystem::path>> FilePicker::pickFiles(std::vector<std::string> allowedTypes,
                                                               std::size_t maxFiles) const {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    QStringList chosen = co_await concurrencykit::withContinuation<QStringList>([&](Continuation<QStringList> done) {
        auto* dialog = new QFileDialog();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(maxFiles > 1 ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (const QString filter = filePickerNameFilter(allowedTypes); !filter.isEmpty()) dialog->setNameFilter(filter);
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog->setDirectory(filePickerStartFolder(filepicker::lastFolder()));
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            const QStringList selected = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
            if (!selected.isEmpty()) filepicker::lastFolder() = QFileInfo(selected.front()).absolutePath();
            done.resume(selected);
        });
        // A dialog destroyed unanswered (the application quitting) chose nothing.
        QObject::connect(dialog, &QObject::destroyed, [done] { done.resume(QStringList()); });
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    std::vector<std::filesystem::path> files;
    for (const auto& file : chosen) {
        if (files.size() >= maxFiles) break;
        files.emplace_back(file.toStdString());
    }
    co_return files;
}

}  // namespace lumora::composer
