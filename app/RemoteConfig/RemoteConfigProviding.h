#pragma once

#include <map>
#include <optional>
#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "RemoteConfig/RawConfigValue.h"

namespace lumora::remoteconfig {

// A signal without content: the values of a source may have changed.
struct ChangeSignal {
    bool operator==(const ChangeSignal&) const = default;
};

// A source of raw values addressed by key name. Every member may be called
// from any thread and never throws.
class RemoteConfigProviding {
public:
    virtual ~RemoteConfigProviding() = default;

    // The value the source holds now for `name`; absent when it holds none.
    virtual std::optional<RawConfigValue> value(const std::string& name) const = 0;
    // Every value the source holds now, by name.
    virtual std::map<std::string, RawConfigValue> snapshot() const = 0;
    // A new, independent stream that collects signals from this call on. It
    // buffers without bound; ending it from the consumer's side unsubscribes.
    virtual concurrencykit::AsyncStream<ChangeSignal> changes() = 0;
    // Asks the source to reload its values; completes when the reload is done.
    virtual concurrencykit::Task<void> refresh() = 0;
};

}  // namespace lumora::remoteconfig
