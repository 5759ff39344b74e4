// A heap holder of one shared reference, handed across the C interface as an
// opaque handle. The receiver owns the holder and releases it exactly once;
// the object lives while any reference (holder or queued work) remains.
#pragma once

#include <memory>
#include <new>

namespace lum {

template <class T>
struct SharedHolder {
    std::shared_ptr<T> ref;
};

// A new holder of one more reference, or null when there is no object or no
// memory for the holder.
// `Holder` is SharedHolder<T> or an interface type derived from it.
template <class Holder, class T>
Holder* newHolderAs(std::shared_ptr<T> ref) noexcept {
    if (!ref) return nullptr;
    auto* holder = new (std::nothrow) Holder;
    if (holder) holder->ref = std::move(ref);
    return holder;
}

template <class T>
SharedHolder<T>* newHolder(std::shared_ptr<T> ref) noexcept {
    return newHolderAs<SharedHolder<T>>(std::move(ref));
}

// Drops the holder's reference and frees it; null does nothing.
template <class T>
void releaseHolder(SharedHolder<T>* holder) noexcept {
    delete holder;
}

// The holder's reference (a new one), empty for a null holder.
template <class T>
std::shared_ptr<T> holderRef(const SharedHolder<T>* holder) noexcept {
    return holder ? holder->ref : std::shared_ptr<T>();
}

}  // namespace lum
