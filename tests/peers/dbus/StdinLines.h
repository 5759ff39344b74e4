#pragma once

// The command channel of the D-Bus peer programs: each line on stdin goes to
// `handle` (without its newline) on the Qt event loop; stdin closing quits
// the application. The notifier lives as long as the returned object.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace lumora::peers {

inline std::unique_ptr<QSocketNotifier> followStdinLines(QCoreApplication& application,
                                                          std::function<void(const std::string&)> handle) {
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    auto pending = std::make_shared<std::string>();
    QObject::connect(input.get(), &QSocketNotifier::activated, [&application, pending, handle = std::move(handle)] {
        char buffer[512];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            application.quit();
            return;
        }
        pending->append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
            const std::string line = pending->substr(0, end);
            pending->erase(0, end + 1);
            handle(line);
        }
    });
    return input;
}

}  // namespace lumora::peers
