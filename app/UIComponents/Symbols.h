#pragma once

// The names of the kit's symbol set (our own drawings, one per name; the
// widgets library draws them). Later views add the names they draw.

#include <optional>
#include <span>
#include <string_view>

namespace lumora::uicomponents {

std::span<const std::string_view> symbolNames();
bool isSymbolName(std::string_view name);

// The symbol standing for a character that desktop fonts lack: U+F8FF (the
// sign-in button's logo) is "apple.logo", U+10107A (the space key cap) is
// "space"; none for any other character.
std::optional<std::string_view> symbolForCharacter(char32_t character);

}  // namespace lumora::uicomponents
