#pragma once

// An ordered collection of values keyed by their `id` member: at most one
// element per id, lookup by id, replacement in place, appending at the end.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora::characterdiary {

template <class T>
class IdentifiedCollection {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    IdentifiedCollection() = default;
    // Later elements with an id already present replace the earlier one in its place.
    explicit IdentifiedCollection(std::vector<T> elements) {
        elements_.reserve(elements.size());
        for (auto& element : elements) upsert(std::move(element));
    }

    std::size_t size() const noexcept { return elements_.size(); }
    bool empty() const noexcept { return elements_.empty(); }
    const_iterator begin() const noexcept { return elements_.begin(); }
    const_iterator end() const noexcept { return elements_.end(); }
    const T& operator[](std::size_t index) const { return elements_[index]; }
    const T& front() const { return elements_.front(); }
    const T& back() const { return elements_.back(); }
    const std::vector<T>& elements() const noexcept { return elements_; }

    bool contains(const std::string& id) const { return index_.contains(id); }
    const T* find(const std::string& id) const {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : &elements_[found->second];
    }
    // Changes to the element must keep its id.
    T* findMutable(const std::string& id) {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : &elements_[found->second];
    }

    // Replaces the element with the same id in place, or appends. True when appended.
    bool upsert(T element) {
        const auto found = index_.find(element.id);
        if (found != index_.end()) {
            elements_[found->second] = std::move(element);
            return false;
        }
        index_.emplace(element.id, elements_.size());
        elements_.push_back(std::move(element));
        return true;
    }

    bool operator==(const IdentifiedCollection& other) const { return elements_ == other.elements_; }

private:
    std::vector<T> elements_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace lumora::characterdiary
