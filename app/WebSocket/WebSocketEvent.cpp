/*
 * Turns an event into a short log text by visiting the variant with one lambda for each
 * alternative, so an alternative added to WebSocketEvent does not compile here until it gets a
 * text.
 */
#include "WebSocket/WebSocketEvent.h"

#include <stdexcept>

#include "FernhollowLogger/ExceptionText.h"

namespace lumora::websocket {

namespace {
// Inherits the call operators of several lambdas, so that overload resolution picks the one for
// the alternative held.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the lambda types from the initialisers, since they have no names to write out.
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
                // With no error and close code 4000 this gives "Disconnect(error: none, closeCode:
                // 4000)".
                return "Disconnect(error: " + (d.error ? fernhollowlogger::describeException(d.error) : std::string("none")) +
                       ", closeCode: " + (d.closeCode ? std::to_string(*d.closeCode) : std::string("none")) + ")";
            },
            [](const ReconnectStart&) -> std::string { return "ReconnectStart"; },
            [](const ReconnectEnd& e) -> std::string { return e.success ? "ReconnectEnd(success)" : "ReconnectEnd(failure)"; },
        },
        event);
}

}  // namespace lumora::websocket
