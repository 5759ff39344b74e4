#pragma once

// The catalogue of remote-configuration keys. Callers name a key by its member
// here: RemoteConfig::value(RemoteConfig::settingsShare). No key sets an option.
//
// A key whose value type belongs to a module that itself uses RemoteConfig
// cannot be declared here without a dependency cycle; such a key is declared
// beside its value type, as an inline member of this same namespace:
// appStartMode ("app-start-mode") in Core/Settings/AppStartSettings.h,
// discordCommunity ("discord-community") in Core/Settings/DiscordCommunityConfiguration.h,
// errorTrackingSampling ("error-tracking-config") and errorTrackingDiagnostics
// ("error-tracking-config-diagnostic") in LMErrorTrackingAdapter/ErrorTrackingConfigKeys.h.

#include <cstdint>
#include <optional>

#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/MobileCamera.h"
#include "RemoteConfig/URLRepresentable.h"

namespace lumora::remoteconfig::RemoteConfig {

// Read by the activity controller; reaches the renderer as setActivityAnimationsEnabled.
inline const FeatureConfigKey<EmptyValue> characterActivityAnimations{"character-activity-animations", true};

// Read by the call screen: the camera view it starts with.
inline const FeatureConfigKey<MobileCamera> defaultCameraIndex{"default-camera-index", MobileCamera::pip};

// Read by the onboarding's intro video step: the clip's address; off, without a value, by default.
inline const FeatureConfigKey<std::optional<URLRepresentable>> onboardingVideo{"onboarding-video"};

// Read by the settings window.
inline const FeatureConfigKey<EmptyValue> settingsShare{"settings-share", true};
inline const FeatureConfigKey<EmptyValue> settingsReview{"settings-review", true};

// Read by the store-review prompt: completed character turns before a review is asked for.
inline const FeatureConfigKey<std::optional<std::int64_t>> storeReviewAfterCharacterTurns{
    "store-review-after-character-turns", ConfigOptions{}, DefaultConfigValue<std::optional<std::int64_t>>(true, 5)};

}  // namespace lumora::remoteconfig::RemoteConfig
