/*
 * Answers questions about an audio event without the caller having to know its case, by visiting
 * the variant: one function builds a log text, the other hands out the speech id.
 */
#include "SDK/AudioEvent.h"

namespace lumora::sdk {

std::string describe(const AudioEvent& event) {
    // One overload per alternative: a case added to the variant without one here stops the build.
    struct Describe {
        std::string operator()(const audioevent::Started& e) const { return "started(" + e.speechID + ")"; }
        std::string operator()(const audioevent::Chunk& e) const {
            return "chunk(" + e.speechID + ", samples=" + std::to_string(e.samples.size()) + ")";
        }
        std::string operator()(const audioevent::Interrupted& e) const { return "interrupted(" + e.speechID + ")"; }
        std::string operator()(const audioevent::Completed& e) const { return "completed(" + e.speechID + ")"; }
    };
    return std::visit(Describe{}, event);
}

const std::string& speechID(const AudioEvent& event) noexcept {
    // The explicit reference return type matters: a deduced one would copy the string and leave
    // the caller a dangling reference. The result is valid only as long as `event` holds that
    // case.
    return std::visit([](const auto& e) -> const std::string& { return e.speechID; }, event);
}

}  // namespace lumora::sdk
