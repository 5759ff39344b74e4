#pragma once

// The desktop's own dialog for choosing files to open, where the desktop
// offers one. The composer's file picker asks it first and shows Qt's dialog
// when the desktop has none. Main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumora::platform {

struct FileChooserRequest {
    std::string title;
    bool multiple = false;
    // One filter named `filterName` of these MIME types; none: any file.
    std::string filterName;
    std::vector<std::string> mimeTypes;
    // Where the dialog opens, when the desktop honours it.
    std::optional<std::filesystem::path> folder;
};

struct FileChooserAnswer {
    enum class Outcome {
        chosen,       // the person confirmed; `files` holds what they chose
        cancelled,    // the person cancelled, or the dialog ended without a choice
        unavailable,  // the desktop offers no dialog: show one of our own
    };
    Outcome outcome = Outcome::unavailable;
    // Existing regular files, in the dialog's order.
    std::vector<std::filesystem::path> files;
};

class FileChooser {
public:
    virtual ~FileChooser();
    // Opens the dialog without blocking; `answer` runs once, later, on the main thread.
    virtual void chooseFiles(FileChooserRequest request, std::function<void(FileChooserAnswer)> answer) = 0;
};

}  // namespace lumora::platform
