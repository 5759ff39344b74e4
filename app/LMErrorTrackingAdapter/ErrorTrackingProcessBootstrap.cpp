#include "LMErrorTrackingAdapter/ErrorTrackingProcessBootstrap.h"

#include <cstdint>

#include "LMErrorTrackingAdapter/ErrorTrackingBootstrap.h"
#include "LMErrorTrackingAdapter/ErrorTrackingConfigurationError.h"

namespace lumora::lmerrortrackingadapter {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

[[noreturn]] void corrupt() {
    throw ErrorTrackingConfigurationError(ErrorTrackingConfigurationError::Kind::coderReadCorrupt,
                                          "the error-tracking configuration is not valid Base64");
}

}  // namespace

std::string ErrorTrackingProcessBootstrap::encodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                              std::uint8_t(bytes[i + 2]);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string ErrorTrackingProcessBootstrap::decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) corrupt();
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only in the last group's final one or two places.
                if (!last || k < 2) corrupt();
                ++padding;
                values[k] = 0;
            } else {
                if (padding > 0) corrupt();
                values[k] = sextet(c);
                if (values[k] < 0) corrupt();
            }
        }
        std::uint32_t group = (std::uint32_t(values[0]) << 18) | (std::uint32_t(values[1]) << 12) |
                              (std::uint32_t(values[2]) << 6) | std::uint32_t(values[3]);
        bytes += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

std::map<std::string, std::string> ErrorTrackingProcessBootstrap::childProcessEnvironment(
    const ErrorTrackingConfiguration& configuration) {
    return {{kEnvironmentVariable, encodeBase64(encodeConfigurationJSON(configuration))}};
}

void ErrorTrackingProcessBootstrap::start(const std::string& processName,
                                          const std::map<std::string, std::string>& environment) {
    auto entry = environment.find(kEnvironmentVariable);
    if (entry == environment.end()) return;
    ErrorTrackingConfiguration configuration = decodeConfigurationJSON(decodeBase64(entry->second));
    ErrorTrackingBootstrap::start(configuration, processName);
}

}  // namespace lumora::lmerrortrackingadapter
