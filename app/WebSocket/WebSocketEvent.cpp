#include "WebSocket/WebSocketEvent.h"

#include <stdexcept>

namespace lumora::websocket {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string describe(const WebSocketEvent& event) {
    return std::visit(
        Overloaded{
            [](const Connecting&) -> std::string { return "Connecting"; },
            [](const Connected&) -> std::string { return "Connected"; },
            [](const TextMessage& m) -> std::string { return "TextMessage(" + std::to_string(m.text.size()) + " bytes)"; },
            [](const DataMessage& m) -> std::string { return "DataMessage(" + std::to_string(m.data.size()) + " bytes)"; },
            [](const Disconnect& d) -> std::string {
                return "Disconnect(error: " + (d.error ? describeError(d.error) : std::string("none")) +
                       ", closeCode: " + (d.closeCode ? std::to_string(*d.closeCode) : std::string("none")) + ")";
            },
            [](const ReconnectStart&) -> std::string { return "ReconnectStart"; },
            [](const ReconnectEnd& e) -> std::string { return e.success ? "ReconnectEnd(success)" : "ReconnectEnd(failure)"; },
        },
        event);
}

std::string describeError(const std::exception_ptr& error) {
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace lumora::websocket
