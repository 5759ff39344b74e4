/*
 * Runs nm on a library through the shell and collects the symbol names from its output.
 */
#include "plugins/testing/ExportedSymbols.h"

#include <cstdio>
#include <sstream>

namespace plugins::testing {

std::set<std::string> exportedSymbols(const std::string& library) {
    std::set<std::string> names;
    // The path goes to the shell in single quotes, so one that contains a quote gives an empty
    // set.
    if (library.find('\'') != std::string::npos) return names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        // Functions and data only; the linker's own markers are not exports.
        if (type == "T" || type == "D" || type == "B" || type == "R" || type == "W" || type == "i") {
            // Drops a version suffix: "foo@@V1" is kept as "foo", a name without "@" whole.
            names.insert(name.substr(0, name.find('@')));
        }
    }
    ::pclose(pipe);
    return names;
}

}  // namespace plugins::testing
