/*
 * Groups per-bus and session records into three values: the configuration to reach, the state to
 * publish and the statistics to report. The first two compare member by member, so one comparison
 * tells whether anything in them differs.
 */
#pragma once

// The engine as a whole: the target configuration it reconciles the
// hardware to, the state it publishes and the statistics it reports.

#include "AudioEngineCore/EngineModel.h"
#include "AudioEngineCore/Graph.h"
#include "AudioEngineCore/Tap.h"
#include "AudioEngineCore/VoiceProcessingUnit.h"

namespace lumora::audioenginecore {

struct BusStatistics {
    std::optional<TapStreamStatistics> tapStream;
    int rebuilds = 0;
    bool operator==(const BusStatistics&) const = default;
};

// Equality reaches into the graph, where consumers, taps and sources compare by pointer: a new
// consumer with the same name makes a different configuration. A bus with an explicit default
// wiring also differs from a bus with no entry.
struct Configuration {
    BusMode input = BusMode::none;
    BusMode output = BusMode::none;
    SessionConfiguration session;
    Graph graph;
    bool operator==(const Configuration&) const = default;
};

struct EngineState {
    EnginePhase phase;
    SessionState session;
    BusState input;
    BusState output;
    BusState process;
    BusState loopback;
    // Starts from the output bus's default delay, which is zero.
    VoiceProcessingUnit::State voiceProcessing{defaultCaptureDelay(BusKind::output)};
    SessionConfiguration sessionConfiguration;

    bool operator==(const EngineState&) const = default;

    BusState& operator[](BusKind kind) noexcept {
        switch (kind) {
            case BusKind::input: return input;
            case BusKind::output: return output;
            case BusKind::process: return process;
            case BusKind::loopback: return loopback;
        }
        return input;
    }
    // The cast only reuses the lookup above, which writes nothing; the result is const again for
    // the caller.
    const BusState& operator[](BusKind kind) const noexcept { return const_cast<EngineState&>(*this)[kind]; }
};

struct EngineStatistics {
    SessionStatistics session;
    BusStatistics input;
    BusStatistics output;
    BusStatistics process;
    BusStatistics loopback;
    VoiceProcessingUnit::Statistics voiceProcessing;
};

}  // namespace lumora::audioenginecore
