#pragma once
// Texts across the renderer boundary: zero-terminated UTF-16 in (read with a
// bound, bad sequences replaced), UTF-16 records and UTF-8 log lines out.

#include <cstddef>
#include <string>
#include <string_view>

namespace screentap {

// Longest text read from the renderer, in code units.
constexpr size_t kMaxRendererTextUnits = 1024;

// UTF-8 of a zero-terminated UTF-16 text: at most kMaxRendererTextUnits units
// are read; unpaired surrogates become U+FFFD.
std::string fromRendererText(const char16_t* text);

// UTF-16 of UTF-8; invalid bytes become U+FFFD.
std::u16string toUtf16(std::string_view utf8);

// Copies at most capacity - 1 units and a terminating zero, never splitting a
// surrogate pair; returns the units written including the zero (0 when
// nothing can be written).
size_t copyTerminated(std::u16string_view text, char16_t* destination, size_t capacity);

// The class part of a WM_CLASS property ("instance\0class\0", set by any X
// client); empty when it has none. Invalid UTF-8 stays for toUtf16 to mend.
std::string classFromWmClass(std::string_view property);

}  // namespace screentap
