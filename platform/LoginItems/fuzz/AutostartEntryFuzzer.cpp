// The autostart entry reader takes whatever another program left under our
// name. Invariants: any bytes read without a crash or an exception, and the
// entry we write for any executable path (the input taken as one) reads back
// as exactly that one argument, not hidden.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LoginItems/AutostartEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)lumora::platform::readAutostartEntry(text);
    (void)lumora::platform::splitExecValue(text);

    const auto written = lumora::platform::readAutostartEntry(lumora::platform::autostartEntryText(text));
    if (!written || written->hidden || !written->exec || written->exec->size() != 1 || written->exec->front() != text) {
        std::abort();
    }
    return 0;
}
