#pragma once

#include <string_view>

namespace lumora::remoteconfig {

// Where the data of a resolved value came from.
enum class ConfigValueSource {
    remote,        // the remote source
    manual,        // a developer override, persisted
    frozen,        // a remote value pinned for the process
    defaultValue,  // neither override nor remote value: the key's default
};

// "remote", "manual", "frozen", "default".
std::string_view toString(ConfigValueSource source);

}  // namespace lumora::remoteconfig
