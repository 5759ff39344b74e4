#pragma once

// The project's one way of replacing a file's contents: the bytes go to a
// temporary file in the same folder, are synced, and the temporary is renamed
// over the file, then the folder is synced. A reader sees either the old
// file or the new one, never a torn mix, also after a crash.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace lumora::platform {

// Replaces `file` with `bytes`, mode `mode` (owner only by default). The
// folder must exist. Throws std::system_error; the file is then unchanged and
// no temporary is left behind.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0600);

}  // namespace lumora::platform
