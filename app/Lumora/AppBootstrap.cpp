#include "Lumora/AppBootstrap.h"

#include "Analytics/AnalyticsCompositeProvider.h"
#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/ErrorReporter.h"
#include "Analytics/PerformanceTracer.h"
#include "Analytics/ScreenViewProvider.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Config/InfoPlist.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "FernhollowLogger/ProcessLogging.h"
#include "LMErrorTrackingAdapter/ErrorTrackingAnalyticsProvider.h"
#include "LMErrorTrackingAdapter/ErrorTrackingBootstrap.h"
#include "LMErrorTrackingAdapter/ErrorTrackingConfigKeys.h"
#include "LMErrorTrackingAdapter/ErrorTrackingLogProvider.h"
#include "LMErrorTrackingAdapter/ErrorTrackingPerformanceTracer.h"
#include "LMErrorTrackingAdapter/ErrorTrackingProcessBootstrap.h"
#include "LMErrorTrackingAdapter/ErrorTrackingReporter.h"
#include "LMProductAnalyticsAdapter/ProductAnalyticsAdapter.h"
#include "LMProductAnalyticsAdapter/ProductAnalyticsBootstrap.h"
#include "LMProductAnalyticsAdapter/ProductAnalyticsRemoteConfigProvider.h"
#include "Lumora/MainMenuLocalizer.h"
#include "Lumora/SceneRunnerTraceRelay.h"
#include "RemoteConfig/RemoteConfig.h"
#include "UI/SignIn/GoogleSignIn.h"

namespace lumora::app {

namespace pa = lmproductanalyticsadapter;
namespace et = lmerrortrackingadapter;

pa::ProductAnalyticsConfiguration AppBootstrap::productAnalyticsConfiguration(const core::AppConfig& config,
                                                                              const core::SystemInfo& system) {
    pa::ProductAnalyticsConfiguration made;
    made.projectToken = config.productAnalyticsToken;
    made.host = config.productAnalyticsHost;
    made.appVersion = config.buildVersion;
    made.appBuild = config.buildNumber;
    made.platform = system.platform;
    made.osName = system.osName;
    made.languageCode = system.locale.languageCode;
    made.appLanguage = system.locale.appLanguage;
    made.idfv = system.idfv;
    made.deviceModel = std::nullopt;
    made.distributionChannel = config.macOSDistributionChannel == core::MacOSDistributionChannel::direct ? "direct" : "appstore";
    return made;
}

std::string AppBootstrap::releaseName(const std::optional<std::string>& bundleIdentifier, const core::AppConfig& config) {
    const std::string name = bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier : "Lumora";
    return name + "@" + config.buildVersion + "+" + config.buildNumber;
}

et::ErrorTrackingConfiguration AppBootstrap::errorTrackingConfiguration(const core::AppConfig& config,
                                                                        const pa::ProductAnalyticsConfiguration& analytics,
                                                                        std::string releaseName) {
    et::ErrorTrackingConfiguration made;
    made.releaseName = std::move(releaseName);
    made.dsn = config.errorTrackingDSN;
    made.environment = config.isDevBuild ? analytics::AnalyticsEnvironment::development : analytics::AnalyticsEnvironment::production;
    made.appVersion = analytics.appVersion;
    made.appBuild = analytics.appBuild;
    made.platform = analytics.platform;
    made.osName = analytics.osName;
    made.languageCode = analytics.languageCode;
    made.distributionChannel = analytics.distributionChannel;
    made.sampling = remoteconfig::RemoteConfig::value(remoteconfig::RemoteConfig::errorTrackingSampling).value;
    made.diagnostics = remoteconfig::RemoteConfig::value(remoteconfig::RemoteConfig::errorTrackingDiagnostics).value;
    return made;
}

AppBootstrap::Environment AppBootstrap::run(const core::AppConfig& config,
                                            std::shared_ptr<macosrendering::RemoteTraceHeaders> remoteTraces,
                                            std::shared_ptr<platform::UserDefaults> defaults) {
    concurrencykit::assertMainThread();
    MainMenuLocalizer::schedule();
    const core::SystemInfo system = core::SystemInfo::current();
    const pa::ProductAnalyticsConfiguration analytics = productAnalyticsConfiguration(config, system);
    pa::ProductAnalyticsBootstrap::configure(analytics);
    remoteconfig::RemoteConfig::configure(std::make_shared<pa::ProductAnalyticsRemoteConfigProvider>(), std::move(defaults));
    const et::ErrorTrackingConfiguration errorTracking =
        errorTrackingConfiguration(config, analytics, releaseName(core::InfoPlist::main().string("CFBundleIdentifier"), config));
    et::ErrorTrackingBootstrap::start(errorTracking);
    Environment environment;
    try {
        environment = et::ErrorTrackingProcessBootstrap::childProcessEnvironment(errorTracking);
    } catch (...) {
        // The renderer then starts without error reporting.
        environment.clear();
    }
    analytics::ErrorReporter::bootstrap(std::make_shared<et::ErrorTrackingReporter>());
    analytics::PerformanceTracer::bootstrap(
        std::make_shared<SceneRunnerTraceRelay>(std::make_shared<et::ErrorTrackingPerformanceTracer>(), std::move(remoteTraces)));
    // One provider from here on; it passes the messages on to the journal
    // too, at the level the process was started with.
    const fernhollowlogger::LogLevel level = fernhollowlogger::LoggerSystem::maxLogLevel();
    fernhollowlogger::LoggerSystem::bootstrap(
        {std::make_shared<et::ErrorTrackingLogProvider>(fernhollowlogger::processLogProviders())});
    fernhollowlogger::LoggerSystem::setMaxLogLevel(level);
    auto screenTracking = std::make_shared<analytics::ScreenViewProvider>(true);
    analytics::AnalyticsConfiguration::bootstrap(
        std::make_shared<analytics::AnalyticsCompositeProvider>(std::vector<std::shared_ptr<analytics::AnalyticsProvider>>{
            std::make_shared<pa::ProductAnalyticsAdapter>(analytics), std::make_shared<et::ErrorTrackingAnalyticsProvider>()}),
        std::move(screenTracking));
    ui::GoogleSignInBridge::configure(config.googleClientID);
    return environment;
}

}  // namespace lumora::app
