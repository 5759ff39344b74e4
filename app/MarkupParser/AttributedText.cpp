/*
 * Stores styled text as characters plus runs, with each run's attributes in a shared record that
 * is copied only when changed. Reads go through values(), which stands in an empty record for a
 * null one, and writes go through edit(), which first makes sure the record is not shared.
 * Equality and hashing use the same view, so append can merge equal neighbours and equal texts
 * hash alike.
 */
#include "MarkupParser/AttributedText.h"

#include "Foundation/Hashing.h"

namespace lumora::markupparser {

namespace {

// Calls f with a default-made object of each key type in Rules::Keys. Only the type matters; a
// generic lambda picks it up as its template parameter.
template <class F>
void forEachKey(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::tuple_element_t<I, Rules::Keys>{}), ...);
    }(std::make_index_sequence<std::tuple_size_v<Rules::Keys>>{});
}

}  // namespace

// Joins the lists in the order of Rules::Keys and keeps duplicates.
std::vector<Reference> Rules::references(const AttributeContainer& run) {
    std::vector<Reference> gathered;
    forEachKey([&]<class Key>(Key) {
        if (const auto& value = run.value<Key>()) {
            gathered.insert(gathered.end(), value->references.begin(), value->references.end());
        }
    });
    return gathered;
}

const std::vector<Reference>* AttributeContainer::references(std::string_view keyName) const noexcept {
    const std::vector<Reference>* found = nullptr;
    forEachKey([&]<class Key>(Key) {
        if (Key::name == keyName && value<Key>()) found = &value<Key>()->references;
    });
    return found;
}

const AttributeContainer::Values& AttributeContainer::values() const noexcept {
    // One shared empty record serves all containers without values, so reading never allocates and
    // the returned reference stays valid.
    static const Values none;
    return values_ ? *values_ : none;
}

AttributeContainer::Values& AttributeContainer::edit() {
    // A null record is replaced by a copy of the empty one. The const_cast is legal because
    // make_shared created a non-const Values.
    if (!values_ || values_.use_count() > 1) values_ = std::make_shared<Values>(values());
    // Owned alone now, so changing it changes no other container.
    return const_cast<Values&>(*values_);
}

void AttributeContainer::overrideRuleValues(const AttributeContainer& other) {
    if (!other.values_) return;
    std::apply(
        [&](const auto&... theirs) {
            (([&] {
                 using Value = typename std::decay_t<decltype(theirs)>::value_type;
                 // edit() is called only for a value that is present, so an override without rule
                 // values leaves the record shared.
                 if (theirs) std::get<std::optional<Value>>(edit().rules) = theirs;
             }()),
             ...);
        },
        other.values_->rules);
}

bool AttributeContainer::operator==(const AttributeContainer& other) const noexcept {
    // Comparing the pointers first spares a deep comparison for runs that share a record. A null
    // record still equals an allocated one with nothing set.
    return intents_ == other.intents_ && (values_ == other.values_ || values() == other.values());
}

bool AttributeContainer::empty() const noexcept { return *this == AttributeContainer{}; }

AttributedText::AttributedText(std::string characters) {
    append(characters, AttributeContainer{});
}

void AttributedText::append(std::string_view text, const AttributeContainer& attributes) {
    if (text.empty()) return;
    const std::size_t start = characters_.size();
    characters_ += text;
    // Appending "ab" and then "c" with equal attributes leaves one run from 0 to 3. Without the
    // merge, equal texts built in different pieces would compare as different.
    if (!runs_.empty() && runs_.back().attributes == attributes) {
        runs_.back().end = characters_.size();
    } else {
        runs_.push_back(Run{start, characters_.size(), attributes});
    }
}

}  // namespace lumora::markupparser

std::size_t std::hash<lumora::markupparser::AttributeContainer>::operator()(
    const lumora::markupparser::AttributeContainer& container) const noexcept {
    std::size_t seed = 0;
    lumora::platform::hashCombine(seed, container.intents());
    lumora::platform::hashCombine(seed, container.link());
    lumora::platform::hashCombine(seed, container.font());
    lumora::platform::hashCombine(seed, container.foregroundColor());
    std::apply([&](const auto&... values) { (lumora::platform::hashCombine(seed, values), ...); },
               container.ruleValues());
    return seed;
}

std::size_t std::hash<lumora::markupparser::AttributedText>::operator()(
    const lumora::markupparser::AttributedText& text) const noexcept {
    std::size_t seed = 0;
    lumora::platform::hashCombine(seed, text.characters());
    lumora::platform::hashCombine(seed, text.runs().size());
    for (const auto& run : text.runs()) {
        // Lengths are enough, since append makes each run start where the previous one ends.
        lumora::platform::hashCombine(seed, run.end - run.start);
        lumora::platform::hashCombine(seed, run.attributes);
    }
    return seed;
}
