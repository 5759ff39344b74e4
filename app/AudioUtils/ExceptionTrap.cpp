/*
 * Catches AudioException around a block and repackages its reason and name as a TrappedError,
 * which run() then throws to its caller.
 */
#include "AudioUtils/ExceptionTrap.h"

#include "Audio/AudioException.h"

namespace lumora::audioutils {

// The base is initialised before userInfo_, so the description is read before the map is moved
// away.
TrappedError::TrappedError(std::map<std::string, std::string> userInfo)
    : std::runtime_error(userInfo.count(localizedDescriptionKey) ? userInfo.at(localizedDescriptionKey) : noReasonText),
      userInfo_(std::move(userInfo)) {}

bool ExceptionTrap::tryExecute(const std::function<void()>& block, std::optional<TrappedError>* error) {
    if (error) error->reset();
    try {
        block();
        return true;
    } catch (const platform::audio::AudioException& exception) {
        // With no place for the error, the exception is still swallowed and the false result alone
        // reports it.
        if (error) {
            error->emplace(std::map<std::string, std::string>{
                {TrappedError::localizedDescriptionKey, exception.reason().value_or(TrappedError::noReasonText)},
                {TrappedError::nameKey, exception.name().empty() ? std::string("NSException") : exception.name()},
            });
        }
        return false;
    }
}

}  // namespace lumora::audioutils
