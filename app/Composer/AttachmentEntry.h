#pragma once

// One attachment of the message being composed, the ordered entries of the
// composer's store, the feature's limits and the controller's error.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "CoreBase/Attachment.h"

namespace lumora::composer {

struct AttachmentEntry {
    // The source is still being read and converted.
    struct Converting {
        bool operator==(const Converting&) const = default;
    };
    // Ready (the finished attachment) or converting.
    using State = std::variant<core::Attachment, Converting>;

    std::string id;  // made by the coordinator; the attachment has an id of its own
    State state = Converting{};

    bool isConverting() const noexcept { return std::holds_alternative<Converting>(state); }
    // The payload of a ready entry; null while converting.
    const core::Attachment* attachment() const noexcept { return std::get_if<core::Attachment>(&state); }

    bool operator==(const AttachmentEntry&) const = default;
};

// Entries by id in insertion order, which is the display and send order.
// Replacing an entry keeps its place.
class AttachmentEntries {
public:
    using const_iterator = std::vector<AttachmentEntry>::const_iterator;

    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const AttachmentEntry& operator[](std::size_t index) const { return entries_.at(index); }

    bool contains(std::string_view id) const { return index_.find(std::string(id)) != index_.end(); }
    // Null when absent.
    const AttachmentEntry* find(std::string_view id) const;

    // Replaces the entry of the same id where it stands, or appends it.
    void upsert(AttachmentEntry entry);
    // Whether the id was present.
    bool remove(std::string_view id);
    void clear();

    bool operator==(const AttachmentEntries& other) const { return entries_ == other.entries_; }

private:
    std::vector<AttachmentEntry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Every limit of the attachments feature.
namespace AttachmentLimits {
// The store never holds more; the file picker asks for at most this many.
inline constexpr std::size_t maxFiles = 10;
// The box every conversion fits into, in pixels.
inline constexpr double maxPixelDimension = 1280.0;
// A source file or dropped data larger than this is refused before decoding.
inline constexpr std::int64_t maxFileBytes = 52'428'800;
// The accepted content types: any image ("image/*").
const std::vector<std::string>& allowedTypes();
}  // namespace AttachmentLimits

// Thrown by `remove(id:)` for an id the store does not hold.
class AttachmentsControllerError : public std::runtime_error {
public:
    struct NotFound {
        std::string id;
        bool operator==(const NotFound&) const = default;
    };

    static AttachmentsControllerError notFound(std::string id) { return AttachmentsControllerError(NotFound{std::move(id)}); }

    const NotFound& value() const noexcept { return value_; }
    bool operator==(const AttachmentsControllerError& other) const { return value_ == other.value_; }

private:
    explicit AttachmentsControllerError(NotFound value)
        : std::runtime_error("attachment not found: " + value.id), value_(std::move(value)) {}
    NotFound value_;
};

}  // namespace lumora::composer
