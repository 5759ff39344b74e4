#pragma once

// A two-way binding: a view reads its value through `get` and writes changes
// through `set`, so the owner keeps the value.

#include <functional>
#include <utility>

namespace lumora::uicomponents {

template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    // A binding over a value that lives elsewhere (the caller keeps it alive).
    static Binding over(T& value) {
        return Binding{[&value] { return value; }, [&value](T next) { value = std::move(next); }};
    }
    static Binding constant(T value) {
        return Binding{[value] { return value; }, [](T) {}};
    }
};

}  // namespace lumora::uicomponents
