#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "HTTP/HTTPURLResponse.h"
#include "HTTP/URLError.h"
#include "HTTP/URLRequest.h"

namespace lumora::http {

using NetworkResult = std::pair<HTTPURLResponse, std::vector<std::uint8_t>>;

// Performs one HTTP exchange. Implementations may be used from any thread.
class Networking {
public:
    virtual ~Networking() = default;

    // The reply head and body. Fails with URLError for transport failures and
    // with CancellationError when the calling task is cancelled.
    virtual concurrencykit::Task<NetworkResult> perform(URLRequest request) = 0;
};

// The process-wide session. The returned object forwards each exchange to
// whatever transport is installed at that moment; with none installed,
// exchanges fail with URLError(notConnectedToInternet).
std::shared_ptr<Networking> sharedNetworking();
// Installs (or, with null, removes) the transport behind the shared session.
void setSharedNetworking(std::shared_ptr<Networking> networking);

}  // namespace lumora::http
