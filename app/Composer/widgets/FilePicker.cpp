/*
 * Lets the user pick image files and returns their paths. pickFiles moves to the main executor,
 * settles the start folder, asks the desktop's chooser if there is one, and goes on to a Qt dialog
 * only when that chooser answers unavailable. Both ways end in firstOf, which cuts the list to the
 * limit and records the folder in lastFolder, the one piece of state shared between calls. The
 * allowed types pass through expand either way: the desktop's chooser gets MIME names, the Qt
 * dialog gets file patterns made from them.
 */
#include "Composer/widgets/FilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

#include "Composer/ComposerStrings.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "FileChooser/FileChooser.h"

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

// An empty path counts as no folder: that is what lastFolder holds before the first choice and
// what an unset environment variable reads as.
bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The folder of the last chosen file, for the next dialog of this run (main thread only).
QString& lastFolder() {
    static QString folder;
    return folder;
}

// Qt's own dialog (no native one took its place): every column of the
// details as wide as its header and the names it lists, and the dialog as
// wide as the columns need, within the screen.
void widenColumns(QFileDialog* dialog) {
    // The view is looked up by its object name inside Qt's own dialog; without it there is nothing
    // to widen.
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details == nullptr) return;
    details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const auto fit = [dialog, details] {
        // The dialog's width minus the viewport's is what the side bar and frames take. With a
        // dialog of 800, a viewport of 500 and columns of 650, wanted is 800 - 500 + 650 = 950; a
        // screen with 900 available limits that to 900.
        const int wanted = dialog->width() - details->viewport()->width() + details->header()->length();
        const QScreen* screen = dialog->screen();
        const int room = screen ? screen->availableGeometry().width() : wanted;
        if (wanted > dialog->width()) dialog->resize(std::min(wanted, room), dialog->height());
    };
    // The folder's names are loaded in the background, so the width is worked out again after each
    // load. The dialog is the connection's context, which ends the connection before the captured
    // pointers can dangle.
    if (auto* files = dialog->findChild<QFileSystemModel*>()) {
        QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog, [fit](const QString&) { fit(); });
    }
    QObject::connect(details->header(), &QHeaderView::sectionResized, dialog, [fit](int, int, int) { fit(); });
    fit();
}

// The first `maxFiles` of `chosen`; the folder of the first is where the next dialog opens.
std::vector<std::filesystem::path> firstOf(const QStringList& chosen, std::size_t maxFiles) {
    // A cancelled dialog gives an empty list and leaves the remembered folder as it was.
    if (!chosen.isEmpty()) lastFolder() = QFileInfo(chosen.front()).absolutePath();
    std::vector<std::filesystem::path> files;
    for (const auto& file : chosen) {
        // Tested before adding, so a limit of 0 returns no files, though the folder is still
        // remembered.
        if (files.size() >= maxFiles) break;
        files.emplace_back(file.toStdString());
    }
    return files;
}

}  // namespace filepicker

QString filePickerStartFolder(const QString& lastUsed) {
    // Checked at each call, since the remembered folder may have been deleted or unmounted since
    // the last choice.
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
            // Names that the MIME database does not know add no pattern.
            if (!type.isValid()) continue;
            for (const auto& glob : type.globPatterns()) {
                // Different types can share a pattern, which is listed once.
                if (!patterns.contains(glob)) patterns.push_back(glob);
            }
        }
    }
    // An empty result tells pickFiles to set no name filter at all.
    if (patterns.isEmpty()) return {};
    // Sorting makes the text independent of the order in which types and patterns were found.
    std::sort(patterns.begin(), patterns.end());
    // Qt reads the patterns from the parentheses, separated by spaces: "*.gif" and "*.png" give
    // "Images (*.gif *.png)".
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

Task<std::vector<std::filesystem::path>> FilePicker::pickFiles(std::vector<std::string> allowedTypes,
                                                               std::size_t maxFiles) const {
    // This hop comes before anything else because lastFolder and the Qt widgets below may be
    // touched on the main thread only.
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    const QString startFolder = filePickerStartFolder(filepicker::lastFolder());
    if (desktop_) {
        platform::FileChooserRequest request;
        request.title = composerText("composer__send_file").resolved();
        request.multiple = maxFiles > 1;
        request.filterName = "Images";
        for (const auto& allowed : allowedTypes) {
            for (const auto& type : filepicker::expand(allowed)) request.mimeTypes.push_back(type.toStdString());
        }
        request.folder = std::filesystem::path(startFolder.toStdString());
        // The lambda may capture locals by reference because the suspended coroutine's frame keeps
        // them alive.
        const platform::FileChooserAnswer answer = co_await concurrencykit::withContinuation<platform::FileChooserAnswer>(
            [&](Continuation<platform::FileChooserAnswer> done) {
                desktop_->chooseFiles(std::move(request), [done](platform::FileChooserAnswer given) { done.resume(std::move(given)); });
            });
        // Every other outcome is final, a cancel included: the user who dismissed the desktop's
        // chooser must not be shown a second dialog.
        if (answer.outcome != platform::FileChooserAnswer::Outcome::unavailable) {
            QStringList chosen;
            for (const auto& file : answer.files) chosen.push_back(QString::fromStdString(file.string()));
            co_return filepicker::firstOf(chosen, maxFiles);
        }
    }
    QStringList chosen = co_await concurrencykit::withContinuation<QStringList>([&](Continuation<QStringList> done) {
        auto* dialog = new QFileDialog();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The dialog knows only one or several, not the number: with a limit of 5 the user can
        // still select 8, and firstOf keeps the first 5.
        dialog->setFileMode(maxFiles > 1 ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (const QString filter = filePickerNameFilter(allowedTypes); !filter.isEmpty()) dialog->setNameFilter(filter);
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog->setDirectory(startFolder);
        // Any result but Accepted becomes an empty list, so closing the dialog counts as choosing
        // nothing.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            done.resume(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        });
        // A dialog destroyed unanswered (the application quitting) chose nothing.
        QObject::connect(dialog, &QObject::destroyed, [done] { done.resume(QStringList()); });
        dialog->show();
        // Called after show, once it is settled whether a native dialog is used and the widgets
        // have their real widths.
        filepicker::widenColumns(dialog);
        dialog->raise();
        dialog->activateWindow();
    });
    co_return filepicker::firstOf(chosen, maxFiles);
}

}  // namespace lumora::composer
