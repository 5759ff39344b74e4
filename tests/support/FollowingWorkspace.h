#pragma once

// A browser without a browser: follows the sign-in start page's redirect with
// one HTTP request and hands the callback to the opened-URL relay, as the
// desktop would through the instance channel.

#include <memory>
#include <string>

#include "ConcurrencyKit/Task.h"
#include "Workspace/Workspace.h"

namespace lumora::platform {
class OpenedURLRelay;
}

namespace lumora::testsupport {

class FollowingWorkspace final : public platform::Workspace {
public:
    explicit FollowingWorkspace(std::shared_ptr<platform::OpenedURLRelay> relay);
    // False for an address that answers no redirect.
    concurrencykit::Task<bool> open(std::string url) override;
    concurrencykit::Task<bool> hasHandler(std::string) override { co_return true; }

private:
    std::shared_ptr<platform::OpenedURLRelay> relay_;
};

}  // namespace lumora::testsupport
