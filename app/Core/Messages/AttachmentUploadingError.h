#pragma once

// Why a chosen item could not become an attachment. It carries no text for
// the user: the composer words each case itself.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace lumora::core {

class AttachmentUploadingError : public std::runtime_error {
public:
    struct Oversize {
        std::int64_t actualBytes = 0;
        std::int64_t limitBytes = 0;
    };
    struct Unsupported {
        std::optional<std::string> contentType;  // uniform type identifier, when known
    };
    struct UploadFailed {
        std::exception_ptr underlying;
    };
    struct InvalidImage {};
    using Case = std::variant<Oversize, Unsupported, UploadFailed, InvalidImage>;

    explicit AttachmentUploadingError(Case value)
        : std::runtime_error(caseName(value)), case_(std::move(value)) {}

    const Case& value() const noexcept { return case_; }

private:
    static const char* caseName(const Case& value) noexcept {
        static constexpr const char* names[] = {"oversize", "unsupported", "uploadFailed", "invalidImage"};
        return names[value.index()];
    }
    Case case_;
};

}  // namespace lumora::core
