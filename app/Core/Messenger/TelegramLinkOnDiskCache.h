#pragma once

// The linked bots of one signed-in user on disk: one JSON file per user in
// the application's "TelegramLinks" folder, named by the SHA-256 of the user
// id (no user ever reads another's bots), owner-only, replaced atomically.
// A file that cannot be read restores nothing and is replaced at the next
// save. Its operations run on the given executor (the main one by default).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "Core/Messenger/TelegramLinkCaching.h"

namespace lumora::core {

class TelegramLinkOnDiskCache final : public TelegramLinkCaching {
    struct Private {};

public:
    // `folder` empty: applicationSupportDirectory()/"TelegramLinks". Null when
    // the folder cannot be made; the service then runs without persistence.
    static std::shared_ptr<TelegramLinkOnDiskCache> make(const std::string& userId, std::filesystem::path folder = {},
                                                         std::shared_ptr<concurrencykit::Executor> executor = {});
    TelegramLinkOnDiskCache(Private, std::filesystem::path file, std::shared_ptr<concurrencykit::Executor> executor);

    // Nothing stored yet: an empty list. A file that does not decode fails
    // with platform::DecodingError (logged without its contents).
    concurrencykit::Task<std::vector<TelegramBot>> loadBots() override;
    // Records keep their place; a stored character's record is updated in
    // place, characters not given are dropped, new ones appended; one write.
    concurrencykit::Task<void> saveBots(std::vector<TelegramBot> bots) override;
    concurrencykit::Task<void> clear() override;

    const std::filesystem::path& file() const noexcept { return file_; }

    // The bots of a file's text; throws platform::DecodingError.
    static std::vector<TelegramBot> decode(std::string_view text);
    static std::string encode(const std::vector<TelegramBot>& bots);
    // `stored` updated by `given` as saveBots does it.
    static std::vector<TelegramBot> merged(const std::vector<TelegramBot>& stored, const std::vector<TelegramBot>& given);

private:
    std::vector<TelegramBot> read() const;

    const std::filesystem::path file_;
    const std::shared_ptr<concurrencykit::Executor> executor_;
};

}  // namespace lumora::core
