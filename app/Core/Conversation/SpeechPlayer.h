#pragma once

// The character's speech as the user hears it: started, cut off (with what
// is to be reported about the cut) or completed. The call controller and the
// call audio controller see the speech output through `SpeechPlayer`.

#include <optional>
#include <string>
#include <variant>

#include "ConcurrencyKit/AsyncStream.h"

namespace lumora::core {

struct SpeechStop {
    std::string speechID;
    // Milliseconds of the utterance that were played; none without a clock reading.
    std::optional<long long> playedMs;
    bool operator==(const SpeechStop&) const = default;
};

struct SpeechEvent {
    struct Started {
        std::string speechID;
        bool operator==(const Started&) const = default;
    };
    struct Interrupted {
        std::string speechID;
        std::optional<SpeechStop> stop;
        bool operator==(const Interrupted&) const = default;
    };
    struct Completed {
        std::string speechID;
        bool operator==(const Completed&) const = default;
    };
    std::variant<Started, Interrupted, Completed> value;
    bool operator==(const SpeechEvent&) const = default;
};

class SpeechPlayer {
public:
    virtual ~SpeechPlayer() = default;
    // A new reader of every event from now on, in order. Any thread.
    virtual concurrencykit::AsyncStream<SpeechEvent> events() = 0;
    // The rest on the main thread.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Cuts the speech off; the event to report, if any, is returned, not emitted.
    virtual std::optional<SpeechEvent> interrupt() = 0;
};

}  // namespace lumora::core
