#pragma once
// The names a shared library really exports (defined dynamic symbols, as the
// dynamic loader sees them), read with nm from binutils.

#include <set>
#include <string>

namespace plugins::testing {

// Defined dynamic function and data symbols; empty when nm fails.
std::set<std::string> exportedSymbols(const std::string& library);

}  // namespace plugins::testing
