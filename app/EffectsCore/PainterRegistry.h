#pragma once

// The effects' painting functions, found by name. Each effect module
// registers its functions once; a canvas looks its function up once when it
// is made. A lookup names the function's signature too, so a function is
// never called through the wrong one. Safe from any thread.

#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace lumora::effectscore {

namespace detail {
using ErasedPainter = void (*)();
// False when the name is taken already (the first registration stays).
bool registerErased(std::string_view name, std::type_index signature, ErasedPainter painter);
// Null when the name is unknown or was registered with another signature.
ErasedPainter findErased(std::string_view name, std::type_index signature);
}  // namespace detail

template <class Signature>
bool registerPainter(std::string_view name, Signature* painter) {
    return detail::registerErased(name, typeid(Signature), reinterpret_cast<detail::ErasedPainter>(painter));
}

template <class Signature>
Signature* findPainter(std::string_view name) {
    return reinterpret_cast<Signature*>(detail::findErased(name, typeid(Signature)));
}

}  // namespace lumora::effectscore
