/*
 * Looks the key up in Core's table without any arguments.
 */
#include "CoreBase/LocalizedStrings.h"

#include "CoreBase/StringTable.h"

namespace lumora::core {

std::string localized(std::string_view key) { return localized(stringTable(), key); }

}  // namespace lumora::core
