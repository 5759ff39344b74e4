// Any bytes through the theme document reader: the only exception is
// ThemeDecodingError (or running out of memory), and every theme that comes
// out keeps the resolution's promises: mark colours in 0...1, fonts of finite
// positive size, highlight lists non-empty and naming defined entries only.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

#include "MarkupStyles/ThemeDocument.h"

namespace {

bool inUnitRange(const lumora::markupstyles::Theme::Color& color) {
    for (const double component : {color.red, color.green, color.blue, color.alpha}) {
        if (!(component >= 0 && component <= 1)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::markupstyles;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const Theme theme = decodeThemeDocument(bytes);
        for (const auto* table : {&theme.foreground(), &theme.background(), &theme.marks()}) {
            for (const auto& [name, color] : *table) {
                if (name.empty() || !inUnitRange(color)) std::abort();
            }
        }
        for (const auto& [name, font] : theme.fonts()) {
            if (name.empty() || !std::isfinite(font.size) || font.size <= 0) std::abort();
        }
        for (const auto& [name, names] : theme.highlights()) {
            if (name.empty() || names.empty()) std::abort();
            for (const auto& listed : names) {
                if (!theme.foreground().contains(listed) && !theme.background().contains(listed) &&
                    !theme.fonts().contains(listed) && !theme.marks().contains(listed)) {
                    std::abort();
                }
            }
        }
    } catch (const ThemeDecodingError&) {
    } catch (const std::bad_alloc&) {
    } catch (...) {
        std::abort();
    }
    return 0;
}
