/*
 * Compares two users by canonical equivalence of their texts.
 */
#include "CoreBase/CurrentUser.h"

#include "CoreBase/UnicodeText.h"

namespace lumora::core {
namespace {

bool equalOptional(const std::optional<std::string>& lhs, const std::optional<std::string>& rhs) {
    // Past this check both sides are present or both absent, so testing lhs alone is enough before
    // reading rhs.
    if (lhs.has_value() != rhs.has_value()) return false;
    return !lhs || canonicallyEquivalent(*lhs, *rhs);
}

}  // namespace

bool CurrentUser::operator==(const CurrentUser& other) const {
    return canonicallyEquivalent(id, other.id) && equalOptional(email, other.email) &&
           equalOptional(username, other.username);
}

}  // namespace lumora::core
