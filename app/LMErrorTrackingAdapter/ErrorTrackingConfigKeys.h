#pragma once

// The two remote keys that carry the error-tracking settings, declared beside
// their value types (the key catalogue lives in RemoteConfig/FeatureConfigKeys.h).

#include "LMErrorTrackingAdapter/ErrorTrackingDiagnostics.h"
#include "LMErrorTrackingAdapter/ErrorTrackingSampling.h"
#include "RemoteConfig/FeatureConfigKey.h"

namespace lumora::remoteconfig::RemoteConfig {

inline const FeatureConfigKey<lmerrortrackingadapter::ErrorTrackingSampling> errorTrackingSampling{
    "error-tracking-config", lmerrortrackingadapter::ErrorTrackingSampling::defaultValue()};

inline const FeatureConfigKey<lmerrortrackingadapter::ErrorTrackingDiagnostics> errorTrackingDiagnostics{
    "error-tracking-config-diagnostic", lmerrortrackingadapter::ErrorTrackingDiagnostics::defaultValue()};

}  // namespace lumora::remoteconfig::RemoteConfig
