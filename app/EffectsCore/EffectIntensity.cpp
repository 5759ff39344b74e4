/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "EffectsCore/EffectIntensity.h"

namespace lumora::effectscore {

EffectIntensity::~EffectIntensity() = default;

}  // namespace lumora::effectscore
