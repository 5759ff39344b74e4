#pragma once

// Lets a message wrapper be made implicitly from exactly one of its cases.

#include <type_traits>
#include <variant>

namespace lumora::renderingprotocol {

template <class Case, class Variant>
struct IsCaseOf : std::false_type {};
template <class Case, class... Cases>
struct IsCaseOf<Case, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<Case, Cases> || ...)> {};

template <class Case, class Variant>
concept CaseOf = IsCaseOf<std::remove_cvref_t<Case>, Variant>::value;

}  // namespace lumora::renderingprotocol
