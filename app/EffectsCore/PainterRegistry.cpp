/*
 * Keeps one process-wide map from a painter's name to its type-erased function and the type it was
 * registered with. Registration and lookup share one mutex, and the type comparison on lookup is
 * what makes casting the pointer back valid.
 */
#include "EffectsCore/PainterRegistry.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace lumora::effectscore::detail {

namespace {
struct Entry {
    std::type_index signature;
    ErasedPainter painter;
};

struct Registry {
    std::mutex mutex;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, Entry, std::less<>> entries;
};

Registry& registry() {
    // Made on the first call, so a registration during static initialisation finds it ready.
    static Registry shared;
    return shared;
}
}  // namespace

bool registerErased(std::string_view name, std::type_index signature, ErasedPainter painter) {
    if (painter == nullptr) return false;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // An existing entry is left untouched, so registering a name again gives false even with the
    // same painter.
    return r.entries.try_emplace(std::string(name), Entry{signature, painter}).second;
}

ErasedPainter findErased(std::string_view name, std::type_index signature) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.entries.find(name);
    if (found == r.entries.end() || found->second.signature != signature) return nullptr;
    return found->second.painter;
}

}  // namespace lumora::effectscore::detail
