#pragma once

// An error as the error reporter receives it from code that names its own
// failure kinds: a domain text, an integer code and a map of text details.
// Its `what()` is the localized description when the details carry one,
// otherwise "<domain> error <code>".

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace lumora::analytics {

class DomainError : public std::runtime_error {
public:
    // The detail that holds the description shown to people.
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

    DomainError(std::string domain, std::int64_t code, std::map<std::string, std::string> userInfo = {});

    const std::string& domain() const noexcept { return domain_; }
    std::int64_t code() const noexcept { return code_; }
    const std::map<std::string, std::string>& userInfo() const noexcept { return userInfo_; }

private:
    std::string domain_;
    std::int64_t code_;
    std::map<std::string, std::string> userInfo_;
};

}  // namespace lumora::analytics
