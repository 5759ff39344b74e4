#pragma once

// Sends the user to a link outside the application: the browser for web
// links, the messenger application for its own links.

#include <memory>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/Task.h"

namespace lumora::platform {
class Workspace;
}

namespace lumora::core {

class LinkOpenError : public std::runtime_error {
public:
    enum class Case { openFailed };

    explicit LinkOpenError(Case value = Case::openFailed)
        : std::runtime_error("The link could not be opened"), case_(value) {}
    Case value() const noexcept { return case_; }

private:
    Case case_;
};

class LinkOpening {
public:
    virtual ~LinkOpening() = default;
    // Throws LinkOpenError when the link cannot be opened.
    virtual concurrencykit::Task<void> open(std::string url) = 0;
};

// Links come from the backend, so only web links over https (with a host) and
// the messenger's "tg" links are handed on; anything else (file:, javascript:,
// other applications' schemes) fails with `openFailed` without reaching the
// desktop, and so does a "tg" link when no application is registered for
// the scheme. Returns once the desktop has taken the link.
class LinkOpener final : public LinkOpening {
public:
    explicit LinkOpener(std::shared_ptr<platform::Workspace> workspace);

    concurrencykit::Task<void> open(std::string url) override;

    // Whether `url` may leave the application.
    static bool isAllowed(const std::string& url);

private:
    std::shared_ptr<platform::Workspace> workspace_;
};

}  // namespace lumora::core
