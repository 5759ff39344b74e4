// A downloaded manifest is outside input: decoding and judging any text must
// end in a manifest or a refusal, and a valid one names only plain bundle files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Core/Models/InferenceModels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto manifest = lumora::core::InferenceModelsManifest::decode(text)) {
        // A NUL byte would have ended the document early: such a text is never a manifest.
        if (text.find('\0') != std::string_view::npos) std::abort();
        if (manifest->isValid(manifest->version)) {
            for (const auto& file : manifest->files) {
                if (!lumora::core::isBundleFileName(file.name) || file.bytes < 0) std::abort();
            }
        }
        (void)manifest->fraction({{"a.bundle", 10}});
    }
    return 0;
}
