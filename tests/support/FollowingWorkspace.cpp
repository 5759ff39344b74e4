/*
 * Opening a URL requests it once through redirectLocation and passes the redirect's target to the
 * relay; without a target the relay is not called.
 */
#include "tests/support/FollowingWorkspace.h"

#include "URLHandler/OpenedURLs.h"
#include "tests/support/RedirectLocation.h"

namespace lumora::testsupport {

FollowingWorkspace::FollowingWorkspace(std::shared_ptr<platform::OpenedURLRelay> relay) : relay_(std::move(relay)) {}

concurrencykit::Task<bool> FollowingWorkspace::open(std::string url) {
    const std::string location = redirectLocation(url);
    if (location.empty()) co_return false;
    relay_->open(location);
    co_return true;
}

}  // namespace lumora::testsupport
