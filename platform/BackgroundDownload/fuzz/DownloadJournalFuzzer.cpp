// A journal left by an earlier run may be cut short or damaged: reading any
// text must end in a journal or a refusal, and a journal read back writes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "BackgroundDownload/DownloadJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto journal = lumora::platform::parseDownloadJournal(text)) {
        const auto again = lumora::platform::parseDownloadJournal(lumora::platform::serializeDownloadJournal(*journal));
        if (!again || *again != *journal) std::abort();
    }
    return 0;
}
