// motionsynth-packgen: writes the synthetic model packs, the embedded
// resources and the fuzz seeds of the motion synthesis library.
//   motionsynth-packgen packs <dir> [--fp16-inputs] [--tiny]
//       [--fault unknown-op|wrong-shape|truncated-weights|old-magic] [id ...]
//   motionsynth-packgen resources <dir>
//   motionsynth-packgen fuzz-seeds <pack dir> <spec dir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "motionsynth/tools/PackBuilder.h"

namespace {
// Returns 2 so that callers can pass it on as the exit code; a bad command line then differs from
// an exception during the work, which main() turns into 1.
int usage() {
    std::fprintf(stderr,
                 "usage: motionsynth-packgen packs <dir> [--fp16-inputs] [--tiny] [--fault KIND] [id ...]\n"
                 "       motionsynth-packgen resources <dir>\n"
                 "       motionsynth-packgen fuzz-seeds <pack dir> <spec dir>\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace lum::packgen;
    // Each command takes its first directory from argv[2], so three arguments are the least that
    // can work.
    if (argc < 3) return usage();
    const std::string command = argv[1];
    try {
        if (command == "resources") {
            writeResources(argv[2]);
            return 0;
        }
        if (command == "fuzz-seeds") {
            if (argc < 4) return usage();
            writeFuzzSeeds(argv[2], argv[3]);
            return 0;
        }
        if (command != "packs") return usage();
        PackOptions options;
        std::vector<int32_t> ids;
        // The arguments are all read before anything is written, so a bad one leaves no partial
        // set of packs. Options and ids may be mixed, and a repeated --fault keeps the last kind.
        for (int k = 3; k < argc; ++k) {
            const std::string arg = argv[k];
            if (arg == "--fp16-inputs") options.fp16Inputs = true;
            else if (arg == "--tiny") options.tiny = true;
            else if (arg == "--fault" && k + 1 < argc) {
                const std::string kind = argv[++k];
                if (kind == "unknown-op") options.fault = Fault::UnknownOperation;
                else if (kind == "wrong-shape") options.fault = Fault::WrongOutputShape;
                else if (kind == "truncated-weights") options.fault = Fault::TruncatedWeights;
                else if (kind == "old-magic") options.fault = Fault::OldMagic;
                else return usage();
            } else {
                char* end = nullptr;
                const long id = std::strtol(arg.c_str(), &end, 10);
                // strtol stops at the first character it cannot use: "12x" leaves end at the "x",
                // and an unknown option, or a final --fault with no kind after it, leaves it at
                // the first "-". These cases end in the usage text.
                if (!end || *end != '\0') return usage();
                ids.push_back(static_cast<int32_t>(id));
            }
        }
        if (ids.empty()) ids = catalogueIds();
        writePacks(argv[2], ids, options);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "motionsynth-packgen: %s\n", e.what());
        return 1;
    }
}
