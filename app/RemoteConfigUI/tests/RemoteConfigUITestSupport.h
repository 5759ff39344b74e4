/*
 * Shared fixtures and helpers for the tests of this UI. The two classes swap process-wide state,
 * the configured store and the main executor, for the length of a scope, and undo it in their
 * destructors. The free functions turn rows, payloads and message boxes into plain values that
 * tests can compare; they are inline so that several test sources can include them.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "RemoteConfigUI/ConfigRow.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::remoteconfigui::testsupport {

using remoteconfig::testsupport::bytes;
using remoteconfig::testsupport::raw;
using remoteconfig::testsupport::TestRemoteSource;

// A configured RemoteConfig store over a test remote source and in-memory
// user defaults, for the live dependencies; uninstalled at the end.
class ConfiguredStore {
public:
    // Both members are initialized before this body runs, so they are ready to be passed on.
    // Resetting first drops any configuration left by earlier code.
    ConfiguredStore() {
        remoteconfig::RemoteConfig::resetForTesting();
        remoteconfig::RemoteConfig::configure(remote, defaults);
    }
    ~ConfiguredStore() { remoteconfig::RemoteConfig::resetForTesting(); }
    // A copy would reset the global configuration when destroyed, while the original still relied
    // on it.
    ConfiguredStore(const ConfiguredStore&) = delete;
    ConfiguredStore& operator=(const ConfiguredStore&) = delete;

    // Goes through the global store, so it is valid only while this configuration is installed.
    remoteconfig::OverrideProviding& overrides() const { return *remoteconfig::RemoteConfig::overrides(); }

    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<TestRemoteSource> remote = std::make_shared<TestRemoteSource>();
};

// Installs a main executor driven by hand for the scope, then puts back the one before.
class ManualMainExecutor {
public:
    // Remembers the current executor before replacing it. Nested scopes must end in reverse order,
    // so that each puts back the one it found.
    ManualMainExecutor() : previous_(concurrencykit::mainExecutor()) { concurrencykit::setMainExecutor(executor); }
    ~ManualMainExecutor() { concurrencykit::setMainExecutor(previous_); }
    ManualMainExecutor(const ManualMainExecutor&) = delete;
    ManualMainExecutor& operator=(const ManualMainExecutor&) = delete;

    std::shared_ptr<concurrencykit::ManualExecutor> executor = std::make_shared<concurrencykit::ManualExecutor>("main");

private:
    std::shared_ptr<concurrencykit::Executor> previous_;
};

inline std::vector<std::string> keysOf(const std::vector<ConfigRow>& rows) {
    std::vector<std::string> keys;
    for (const ConfigRow& row : rows) keys.push_back(row.key);
    return keys;
}

// The marker keeps a missing payload apart from an empty one, which gives "".
inline std::string text(const std::optional<remoteconfig::PayloadBytes>& payload) {
    return payload ? std::string(payload->begin(), payload->end()) : std::string("<none>");
}

// The button of `box` whose text is `label`, or null.
inline QAbstractButton* buttonLabelled(QMessageBox* box, const QString& label) {
    for (QAbstractButton* button : box->buttons()) {
        // The match is exact, so case and any mnemonic ampersand count.
        if (button->text() == label) return button;
    }
    return nullptr;
}

inline QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) texts << button->text();
    return texts;
}

}  // namespace lumora::remoteconfigui::testsupport
