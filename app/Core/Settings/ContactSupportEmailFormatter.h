#pragma once

// The support e-mail the settings window opens: a "mailto" URL with a
// prepared subject and a body whose trailer tells the support desk about the
// build, the account and the machine.

#include <optional>
#include <string>
#include <string_view>

#include "CoreBase/CurrentUser.h"
#include "Core/App/DeviceInfoProvider.h"

namespace lumora::core::ContactSupportEmailFormatter {

inline constexpr std::string_view supportEmailAddress = "support@lumora.app";

// Nothing when the URL cannot be put together.
std::optional<std::string> mailtoURL(std::string_view version, std::string_view build,
                                     const std::optional<CurrentUser>& user, const DeviceInfo& device);

}  // namespace lumora::core::ContactSupportEmailFormatter
