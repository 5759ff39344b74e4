#pragma once

// How a locked entry is revealed in each layout of the diary window.

#include <chrono>
#include <cstdint>
#include <functional>

#include "CharacterDiary/DiaryEntry.h"

namespace lumora::characterdiary {

enum class DiaryLayout : std::uint8_t { compact, regular };

struct DiaryRevealPolicy {
    // May be called from any task.
    std::function<DiaryEntry::RevealAction(DiaryLayout)> action;

    // Regular: reveal in place; compact: open the entry, reveal one second later.
    static DiaryRevealPolicy standard() {
        return DiaryRevealPolicy{[](DiaryLayout layout) {
            return layout == DiaryLayout::regular ? DiaryEntry::RevealAction::reveal()
                                                  : DiaryEntry::RevealAction::openAndReveal(std::chrono::seconds(1));
        }};
    }
};

}  // namespace lumora::characterdiary
