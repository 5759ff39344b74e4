#include "Core/Media/AudioBootstrap.h"

#include <chrono>

#include "AudioEngine/FailureRestartPlugin.h"

namespace lumora::core {

void AudioBootstrap::start() {
    {
        std::lock_guard lock(mutex_);
        auto plugin = std::make_shared<audioengine::FailureRestartPlugin>(engine_->engine(), std::chrono::seconds(2), 3);
        concurrencykit::Token token(engine_->install(std::move(plugin)));
        failureRestart_.reset();
        failureRestart_.emplace(std::move(token));
    }
    (void)engine_->open();  // not awaited: the plugin handles what goes wrong later
}

}  // namespace lumora::core
