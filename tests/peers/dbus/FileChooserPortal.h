#pragma once

// The desktop portal's file chooser on the session bus for tests: a running
// FileChooserPortalPeer that answers every OpenFile with one answer (see
// FileChooserPortalPeer.cpp), and what it was asked.

#include <QProcess>
#include <QStringList>

#include <optional>
#include <string>

namespace lumora::peers {

class FileChooserPortal {
public:
    struct Answer {
        unsigned code = 0;  // 0 chosen, 1 cancelled, 2 ended otherwise
        QStringList uris;
    };
    // Returns once the portal owns its name; throws std::runtime_error otherwise.
    explicit FileChooserPortal(const Answer& answer);
    ~FileChooserPortal();
    FileChooserPortal(const FileChooserPortal&) = delete;
    FileChooserPortal& operator=(const FileChooserPortal&) = delete;

    // The next call's line, "title=<t> multiple=<0|1> folder=<path> types=<a;b>",
    // once it came (bounded); none when it did not.
    std::optional<std::string> nextRequest();

private:
    QProcess process_;
};

}  // namespace lumora::peers
