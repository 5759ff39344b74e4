#pragma once

// The user signed in to the application's own account.

#include <optional>
#include <string>

namespace lumora::core {

struct CurrentUser {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> username;

    // Field by field; texts are equal when canonically equivalent, so an
    // identifier typed with a combining accent matches its precomposed form.
    // An absent e-mail or name differs from an empty one.
    bool operator==(const CurrentUser& other) const;
};

}  // namespace lumora::core
