/*
 * Names a value's source with string literals, so the returned views stay valid throughout the
 * run.
 */
#include "RemoteConfig/ConfigValueSource.h"

namespace lumora::remoteconfig {

std::string_view toString(ConfigValueSource source) {
    switch (source) {
    case ConfigValueSource::remote: return "remote";
    case ConfigValueSource::manual: return "manual";
    case ConfigValueSource::frozen: return "frozen";
    case ConfigValueSource::defaultValue: return "default";
    }
    // Reached only by a value outside the enumerators.
    return "default";
}

}  // namespace lumora::remoteconfig
