// Agent-channel text frames come from the network: classifying any text must
// give a frame or nothing, never an exception or a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "CloudflareAgents/AgentFrame.h"

namespace {
struct AnyState {
    nlohmann::json value;
    bool operator==(const AnyState&) const = default;
};
void from_json(const nlohmann::json& json, AnyState& state) {
    if (!json.is_object()) throw std::invalid_argument("state is not an object");
    state.value = json;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)lumora::cloudflareagents::AgentFrame<AnyState>::decode(text);
    (void)lumora::cloudflareagents::AgentFrame<int>::decode(text);
    return 0;
}
