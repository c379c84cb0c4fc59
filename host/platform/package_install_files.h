#pragma once
// The files of the Debian package's install mode, which runs as the administrator: the user's
// package read once without following a link, a folder only the administrator can write, and
// the copy of the package written in it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "result.h"

namespace flipledger::platform {

// The user's file read once, from the descriptor that was checked, at most `largest` bytes
// ("the package is larger than 1 GiB" past them). Its type is looked at before it is opened,
// without following a link: opening a device node can act on the device, and a FIFO would
// wait for a writer. The descriptor must then be that same regular file.
Result<std::vector<std::uint8_t>> read_callers_package(const std::filesystem::path& path,
                                                       std::uint64_t largest);

// Makes a new folder of this user's, 0700, in `parent`, which must be a folder of this user's
// that nobody else can write to, so nobody else can replace what is put in it.
Result<std::filesystem::path> make_administrators_folder(const std::filesystem::path& parent);

// Writes `bytes` as a new file, 0600, never through a link.
Result<void> write_package_copy(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace flipledger::platform
