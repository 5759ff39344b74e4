// Any bytes through the markup parser and the tag remover: no exception
// escapes, the characters are valid UTF-8 and covered by the runs in order,
// and a text whose Markdown failed comes back plain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "Foundation/Utf8.h"
#include "MarkupParser/InlineMarkdown.h"
#include "MarkupParser/MarkdownNormalizer.h"
#include "MarkupParser/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::markupparser;
    static const Parser parser;
    static const MarkdownNormalizer normalizer;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const AttributedText parsed = parser.parse(bytes);
        if (!lumora::platform::isValidUTF8(parsed.characters())) std::abort();
        std::size_t covered = 0;
        for (const auto& run : parsed.runs()) {
            if (run.start != covered || run.end <= run.start) std::abort();
            covered = run.end;
        }
        if (covered != parsed.characters().size()) std::abort();

        const std::string stripped = parser.tagProcessor().stripTags(std::string(bytes));
        if (!lumora::platform::isValidUTF8(stripped)) std::abort();

        bool failed = false;
        try {
            parseInlineMarkdown(parser.tagProcessor().transform(normalizer.transform(std::string(bytes))));
        } catch (const InlineMarkdownError&) {
            failed = true;
        }
        if (failed) {
            if (parsed.characters() != stripped) std::abort();
            for (const auto& run : parsed.runs()) {
                if (!run.attributes.empty()) std::abort();
            }
        }
    } catch (const std::bad_alloc&) {
    } catch (...) {
        std::abort();
    }
    return 0;
}
