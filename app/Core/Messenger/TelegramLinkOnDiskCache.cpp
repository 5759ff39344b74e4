/*
 * Keeps one user's linked bots in a JSON file, named by a hash of the user id, in a folder only
 * its owner can enter. make() prepares the folder and hands out the cache; loadBots(), saveBots()
 * and clear() each switch to the cache's executor before they touch the file. Saving reads the
 * stored list first, merges the given bots into its order and writes the whole file anew. A file
 * that does not decode fails a load but not a save, which replaces it.
 */
#include "Core/Messenger/TelegramLinkOnDiskCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "Core/App/ApplicationSupport.h"
#include "Core/Models/ModelBundleDigest.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/AtomicFile.h"
#include "Foundation/JSONCoding.h"

namespace lumora::core {

namespace ck = concurrencykit;

namespace {

const fernhollowlogger::Logger& cacheLog() {
    static const fernhollowlogger::Logger logger("TelegramLinkCache");
    return logger;
}

}  // namespace

// Gives null when the folder cannot be made, is not a directory or cannot be narrowed to its
// owner, so callers must check the result. The chmod also applies to a folder that was already
// there. Without an executor the file work runs on the main one.
std::shared_ptr<TelegramLinkOnDiskCache> TelegramLinkOnDiskCache::make(const std::string& userId,
                                                                       std::filesystem::path folder,
                                                                       std::shared_ptr<ck::Executor> executor) {
    if (folder.empty()) folder = applicationSupportDirectory() / "TelegramLinks";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return nullptr;
    // Which characters a user linked is theirs alone.
    if (::chmod(folder.c_str(), 0700) != 0) return nullptr;
    // The hash gives each user a separate file and keeps the id out of the name, so a slash in an
    // id cannot alter the path.
    const std::filesystem::path file = folder / (hexText(SHA256::hash(userId)) + ".json");
    return std::make_shared<TelegramLinkOnDiskCache>(Private{}, file, executor ? std::move(executor) : ck::mainExecutor());
}

TelegramLinkOnDiskCache::TelegramLinkOnDiskCache(Private, std::filesystem::path file, std::shared_ptr<ck::Executor> executor)
    : file_(std::move(file)), executor_(std::move(executor)) {}

// All or nothing: one bad record throws, and the good ones before it are dropped. The error is
// wrapped from the inside out: a fault in the third record is nested in [2] and then in bots, so
// its path leads to the entry.
std::vector<TelegramBot> TelegramLinkOnDiskCache::decode(std::string_view text) {
    const nlohmann::json root = platform::parseJSON(text);
    if (!root.is_object()) platform::jsoncoding::throwTypeMismatch(root, "an object");
    const auto list = root.find("bots");
    if (list == root.end()) throw platform::DecodingError(platform::DecodingError::Kind::keyNotFound, "bots", "missing");
    if (!list->is_array()) throw platform::jsoncoding::typeMismatch(*list, "an array").nested("bots");
    std::vector<TelegramBot> bots;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& item = (*list)[i];
        try {
            if (!item.is_object()) platform::jsoncoding::throwTypeMismatch(item, "an object");
            // The three strings fill TelegramBot by position, so swapping two of them would still
            // compile but mix up the fields.
            bots.push_back({platform::decodeField<std::string>(item, "botId"),
                            platform::decodeField<std::string>(item, "botUsername"),
                            platform::decodeField<std::string>(item, "characterId")});
        } catch (const platform::DecodingError& error) {
            throw error.nested("[" + std::to_string(i) + "]").nested("bots");
        }
    }
    return bots;
}

// ordered_json keeps the keys in the order given here, where plain json would sort them.
std::string TelegramLinkOnDiskCache::encode(const std::vector<TelegramBot>& bots) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TelegramBot& bot : bots) {
        list.push_back({{"characterId", bot.characterId}, {"botId", bot.botId}, {"botUsername", bot.botUsername}});
    }
    return platform::encodeJSONText(nlohmann::ordered_json{{"bots", std::move(list)}});
}

// The given bots decide what is kept, the stored ones only the order. With A, B, C stored and C2,
// D1, A2, D2 given (D1 and D2 for the same character), the result is A2, C2, D2: B is dropped, and
// D takes its last bot.
std::vector<TelegramBot> TelegramLinkOnDiskCache::merged(const std::vector<TelegramBot>& stored,
                                                         const std::vector<TelegramBot>& given) {
    // Points into `given`, which outlives this map; the bots are copied only when they go into the
    // result.
    std::map<std::string, const TelegramBot*> wanted;
    for (const TelegramBot& bot : given) wanted.insert_or_assign(bot.characterId, &bot);
    std::vector<TelegramBot> result;
    std::map<std::string, std::size_t> placed;
    // Stored records keep their place (updated in place), one per character.
    for (const TelegramBot& record : stored) {
        const auto bot = wanted.find(record.characterId);
        if (bot == wanted.end() || placed.contains(record.characterId)) continue;
        placed.emplace(record.characterId, result.size());
        result.push_back(*bot->second);
    }
    // New characters after them, in the given order; the last bot given for one wins.
    for (const TelegramBot& bot : given) {
        if (placed.contains(bot.characterId)) continue;
        placed.emplace(bot.characterId, result.size());
        result.push_back(*wanted.at(bot.characterId));
    }
    return result;
}

std::vector<TelegramBot> TelegramLinkOnDiskCache::read() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        // No file means nothing has been saved yet, which is an empty list and not a failure.
        // errno is read right after the open, before another call can change it.
        if (errno == ENOENT) return {};
        throw std::system_error(errno, std::generic_category(), "cannot open the linked-bot cache");
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read the linked-bot cache");
    try {
        return decode(text);
    } catch (const platform::DecodingError& error) {
        // The contents name the user's bots: only where the file went wrong.
        cacheLog().warning([kind = std::string(platform::toString(error.kind())), path = error.codingPath()] {
            return "The linked-bot cache does not decode (" + kind + " at '" + path + "'); it is replaced at the next save";
        });
        // Passed on so that loadBots() fails for its caller, while saveBots() catches it and goes
        // on with an empty stored list.
        throw;
    }
}

ck::Task<std::vector<TelegramBot>> TelegramLinkOnDiskCache::loadBots() {
    co_await ck::on(executor_);
    co_return read();
}

// When the old file cannot be read, the bots are written in the given order, still one per
// character. There is no suspension between the read and the write, so no other task can slip in
// between on an executor that runs one at a time.
ck::Task<void> TelegramLinkOnDiskCache::saveBots(std::vector<TelegramBot> bots) {
    co_await ck::on(executor_);
    std::vector<TelegramBot> stored;
    try {
        stored = read();
    } catch (const std::exception&) {
        // An unreadable file is replaced whole.
    }
    platform::writeFileAtomically(file_, encode(merged(stored, bots)), 0600);
}

ck::Task<void> TelegramLinkOnDiskCache::clear() {
    co_await ck::on(executor_);
    // A file that is already gone counts as erased, so clearing twice is no error.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "cannot erase the linked-bot cache");
}

}  // namespace lumora::core
