/*
 * Chooses the what() text from the details or from the domain and code, then stores all three.
 */
#include "Analytics/DomainError.h"

#include <utility>

namespace lumora::analytics {

namespace {

std::string description(const std::string& domain, std::int64_t code, const std::map<std::string, std::string>& info) {
    // Only the key's presence counts, so an empty description is still used.
    if (auto found = info.find(DomainError::kLocalizedDescriptionKey); found != info.end()) return found->second;
    return domain + " error " + std::to_string(code);
}

}  // namespace

// The base is initialised before the members, so description reads the arguments before they are
// moved from.
DomainError::DomainError(std::string domain, std::int64_t code, std::map<std::string, std::string> userInfo)
    : std::runtime_error(description(domain, code, userInfo)),
      domain_(std::move(domain)),
      code_(code),
      userInfo_(std::move(userInfo)) {}

}  // namespace lumora::analytics
