#pragma once

// I/O units kept in memory, for tests: properties are byte strings per
// (property, scope, element), every operation's status can be injected, and
// the unit records its lifecycle calls. The provider hands out units that the
// test configured beforehand and keeps a view of each one it made.

#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "Audio/AudioIOUnit.h"

namespace lumora::platform::audio {

class InMemoryAudioUnit final : public AudioIOUnit {
public:
    enum class Operation { get, set, initialize, uninitialize, start, stop, render };
    struct Calls {
        int initialize = 0;
        int uninitialize = 0;
        int start = 0;
        int stop = 0;
        int destroyed = 0;
    };

    // `calls` outlives the unit, so a test can see the unit's disposal.
    explicit InMemoryAudioUnit(std::shared_ptr<Calls> calls = std::make_shared<Calls>()) : calls_(std::move(calls)) {}
    ~InMemoryAudioUnit() override { ++calls_->destroyed; }

    template <class T>
    void define(std::uint32_t id, std::uint32_t scope, std::uint32_t element, const T& value) {
        std::vector<std::byte> bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        properties_[{id, scope, element}] = std::move(bytes);
    }
    // Like define, but later writes succeed without changing it: the server granted something else.
    template <class T>
    void pin(std::uint32_t id, std::uint32_t scope, std::uint32_t element, const T& value) {
        define(id, scope, element, value);
        pinned_.insert({id, scope, element});
    }
    template <class T>
    std::optional<T> stored(std::uint32_t id, std::uint32_t scope, std::uint32_t element) const {
        auto found = properties_.find({id, scope, element});
        if (found == properties_.end() || found->second.size() < sizeof(T)) return std::nullopt;
        T value;
        std::memcpy(&value, found->second.data(), sizeof(T));
        return value;
    }
    // Every later get or set of the property returns `status` (0 clears it).
    void inject(std::uint32_t id, Operation operation, OSStatus status) { statuses_[{id, operation}] = status; }
    // Every later lifecycle or render call returns `status` (0 clears it).
    void inject(Operation operation, OSStatus status) { statuses_[{0U, operation}] = status; }
    // Frames that `render` copies out, per channel; missing samples are silence.
    void setCapturedSamples(std::vector<std::vector<float>> channels) { captured_ = std::move(channels); }

    const Calls& calls() const { return *calls_; }
    // The call record, readable after the unit is gone.
    std::shared_ptr<const Calls> callRecord() const { return calls_; }
    // Calls the installed input or render callback as the real-time thread would.
    OSStatus runCallback(std::uint32_t frames, BufferList* data, const AudioTimeStamp* time = nullptr);

    OSStatus getProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                         std::uint32_t& size) override;
    OSStatus setProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, const void* data,
                         std::uint32_t size) override;
    OSStatus initialize() override { return lifecycle(Operation::initialize, calls_->initialize); }
    OSStatus uninitialize() override { return lifecycle(Operation::uninitialize, calls_->uninitialize); }
    OSStatus start() override { return lifecycle(Operation::start, calls_->start); }
    OSStatus stop() override { return lifecycle(Operation::stop, calls_->stop); }
    OSStatus render(std::uint32_t* actionFlags, const AudioTimeStamp* time, std::uint32_t bus, std::uint32_t frames,
                    BufferList* data) override;

private:
    OSStatus injected(std::uint32_t id, Operation operation) const;
    OSStatus lifecycle(Operation operation, int& counter);

    std::shared_ptr<Calls> calls_;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<std::byte>> properties_;
    std::map<std::pair<std::uint32_t, Operation>, OSStatus> statuses_;
    std::vector<std::vector<float>> captured_;
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> pinned_;
};

class InMemoryAudioUnitProvider final : public AudioIOUnitProvider {
public:
    bool hasComponent = true;
    // The status of the next makeUnit calls; a failure makes no unit.
    OSStatus makeStatus = kNoErr;

    // Queues a unit for the next makeUnit call and returns a view of it. With
    // none queued, makeUnit makes a fresh default unit.
    InMemoryAudioUnit& prepare();
    // The units handed out, oldest first; valid while the unit lives.
    const std::vector<InMemoryAudioUnit*>& made() const { return made_; }

    bool hasIOUnitComponent() override { return hasComponent; }
    OSStatus makeUnit(std::unique_ptr<AudioIOUnit>& unit) override;

private:
    std::deque<std::unique_ptr<InMemoryAudioUnit>> queued_;
    std::vector<InMemoryAudioUnit*> made_;
};

}  // namespace lumora::platform::audio
