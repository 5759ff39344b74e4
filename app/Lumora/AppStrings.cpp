#include "Lumora/AppStrings.h"

#include <array>

namespace lumora::app {

std::string appText(std::string_view key) { return core::localized(lumoracomposition::stringTable(), key); }

std::string appText(std::string_view key, std::string argument) {
    const std::array<core::LocalizedArgument, 1> arguments{std::move(argument)};
    return core::localized(lumoracomposition::stringTable(), key, arguments);
}

}  // namespace lumora::app
