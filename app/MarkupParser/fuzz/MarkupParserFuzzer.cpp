// Any bytes through the markup parser and the tag remover: no exception
// escapes, the characters are valid UTF-8 and covered by the runs in order,
// and a text whose Markdown failed comes back plain. The bytes as the text of
// an attribute run, after up to 39 open "[": the run reads back as one, its
// text all styled and its list never shown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "Foundation/Utf8.h"
#include "MarkupParser/AttributeRun.h"
#include "MarkupParser/InlineMarkdown.h"
#include "MarkupParser/MarkdownNormalizer.h"
#include "MarkupParser/Parser.h"

namespace {

void checkRun(std::string_view bytes) {
    using namespace lumora::markupparser;
    // Runs written inside the text are read as runs: only plain text is checked.
    if (bytes.empty() || !lumora::platform::isValidUTF8(bytes) || bytes.find("^[") != std::string_view::npos) return;
    const std::string prefix(static_cast<unsigned char>(bytes.front()) % 40, '[');
    const std::string_view text = bytes.substr(1);
    if (text.empty()) return;
    // A span's text never ends in a lone backslash (one before "</span>"
    // escapes the tag), and such a text is left as it is.
    const std::size_t lastOther = text.find_last_not_of('\\');
    if ((text.size() - (lastOther == std::string_view::npos ? 0 : lastOther + 1)) % 2 == 1) return;
    const std::string run = renderRun(text, {{"mark-underline", {{1, "mark-underline"}}}});
    try {
        // A list that shows leaves its "references" in the text, unless the text reads so itself.
        constexpr std::string_view listMark = "\"references\"";
        if (parseInlineMarkdown(text).characters().find(listMark) != std::string::npos) return;
        const AttributedText parsed = parseInlineMarkdown(prefix + run);
        if (parsed.characters().find(listMark) != std::string::npos) std::abort();
        for (const auto& piece : parsed.runs()) {
            if (piece.start < prefix.size()) continue;
            if (!piece.attributes.value<Rules::Underline::Attribute>()) std::abort();
        }
    } catch (const std::bad_alloc&) {
    } catch (...) {
        std::abort();
    }
}

}  // namespace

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
    checkRun(bytes);
    return 0;
}
