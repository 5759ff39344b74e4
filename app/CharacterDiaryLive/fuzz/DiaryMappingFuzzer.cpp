// Any bytes as a diary page and a summary through the strict decoders and
// the mapper: only a decoding error or the live client's error may leave,
// and every mapped entry is unique, newest first, with an http(s) image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>

#include <nlohmann/json.hpp>

#include "CharacterDiaryLive/DiaryClientLiveError.h"
#include "CharacterDiaryLive/DiaryResponseMapper.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"

namespace {

template <class F>
void guarded(F&& step) {
    try {
        step();
    } catch (const lumora::platform::DecodingError&) {
    } catch (const lumora::characterdiarylive::DiaryClientLiveError&) {
    } catch (const std::bad_alloc&) {
    } catch (...) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    static const characterdiarylive::DiaryResponseMapper mapper;
    guarded([&] {
        const nlohmann::json json = platform::parseUntrustedJSON(std::span(data, size));
        characterdiary::DiarySnapshot snapshot;
        guarded([&] {
            const auto page = platform::decodeValue<lumoraapi::DiaryListResponse>(json);
            snapshot = mapper.snapshot(page, page.personaId);
            for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
                const auto& entry = snapshot.entries[i];
                if (snapshot.entries.find(entry.id) != &entry) std::abort();
                if (i > 0 && snapshot.entries[i - 1].date < entry.date) std::abort();
                if (entry.imageURL && characterdiarylive::DiaryResponseMapper::imageURL(entry.imageURL) != entry.imageURL) {
                    std::abort();  // a kept address is one the mapper keeps again unchanged
                }
            }
            (void)mapper.snapshot(page, "another persona");
        });
        guarded([&] {
            const auto summary = platform::decodeValue<lumoraapi::DiarySummaryResponse>(json);
            (void)mapper.applying(summary, snapshot, summary.personaId).status();
        });
    });
    return 0;
}
