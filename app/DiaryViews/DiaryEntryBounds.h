#pragma once

// Where each regular entry card is: a map from entry id to the card's
// rectangle in one ancestor's coordinates, which the entry column reads to
// open an entry out of its card. Cards publish on every move and resize and
// withdraw when hidden or destroyed; when two publishers hold one id, the
// later one wins, and the earlier shows again once it withdraws. Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::ui {

struct DiaryCardRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const DiaryCardRect&) const = default;
};

class DiaryEntryBoundsRegular {
public:
    using Publisher = std::uint64_t;

    // A new publisher, never 0.
    Publisher makePublisher() noexcept { return ++lastPublisher_; }
    // Sets what `publisher` says of `entryId` (an earlier id of the same
    // publisher is withdrawn). Observers hear only changes of the map.
    void publish(Publisher publisher, const std::string& entryId, DiaryCardRect rect);
    void withdraw(Publisher publisher);

    std::optional<DiaryCardRect> rect(const std::string& entryId) const;
    std::unordered_map<std::string, DiaryCardRect> value() const;

    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

private:
    struct Published {
        Publisher publisher;
        DiaryCardRect rect;
    };
    // Per id, its publishers in the order they first published it.
    std::unordered_map<std::string, std::vector<Published>> published_;
    std::unordered_map<Publisher, std::string> idOf_;
    Publisher lastPublisher_ = 0;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
