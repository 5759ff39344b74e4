#pragma once

// The diary module's own string table (resources/Localizable.json): the texts
// of its reset alerts.

#include "CoreBase/StringTable.h"

namespace lumora::characterdiary {

const core::StringTable& stringTable();

}  // namespace lumora::characterdiary
