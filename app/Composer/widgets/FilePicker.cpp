#include "Composer/widgets/FilePicker.h"

#include <QFileDialog>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>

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

}  // namespace filepicker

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
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            done.resume(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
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
