#pragma once

// The dialog through which the user chooses files to send: the desktop's own
// chooser where it offers one (the platform's FileChooser), else Qt's file
// dialog (the platform theme's native dialog where there is one, Qt's own
// with columns wide enough for their texts otherwise), opened without
// blocking and raised above other windows, showing only the allowed content
// types, with multiple selection when more than one file may be chosen. It
// opens in the folder a file was last chosen from in this run, else the
// pictures folder. Main thread; each call makes its own dialog.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"

namespace lumora::platform {
class FileChooser;
}

namespace lumora::composer {

class FilePicker {
public:
    // `desktop`: the desktop's chooser, asked first; none: Qt's dialog only.
    explicit FilePicker(std::shared_ptr<platform::FileChooser> desktop = nullptr) : desktop_(std::move(desktop)) {}

    // The first `maxFiles` chosen files in the dialog's order; none when the
    // user cancels. Never fails.
    concurrencykit::Task<std::vector<std::filesystem::path>> pickFiles(std::vector<std::string> allowedTypes,
                                                                       std::size_t maxFiles) const;

private:
    std::shared_ptr<platform::FileChooser> desktop_;
};

// The dialog's name filter for MIME types ("image/*" stands for every image
// type Qt reads): one entry listing every file pattern; empty for no types.
QString filePickerNameFilter(const std::vector<std::string>& allowedTypes);

// Where the dialog opens: `lastUsed` while it still exists, else the user's
// pictures folder (XDG_PICTURES_DIR, from the environment or user-dirs.dirs)
// when it exists, else the home folder.
QString filePickerStartFolder(const QString& lastUsed);

}  // namespace lumora::composer
