/*
 * Forwards both effect calls to one callback, and drops them when it is empty.
 */
#include "UI/UnityCharacterEffectSink.h"

namespace lumora::ui {

void UnityCharacterEffectSink::start(const std::string& effect) {
    if (play_) play_(effect);
}

void UnityCharacterEffectSink::stop(const std::string& effect) {
    if (play_) play_("stop_" + effect);
}

}  // namespace lumora::ui
