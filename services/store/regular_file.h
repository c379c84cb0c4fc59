#pragma once
// Reading a store file or a file of its backups folder, which anyone able to write the folder
// may have replaced: only a regular file is read, checked on the opened file, and opening
// never blocks (a FIFO or a device under the file's name, or a link to one, is refused at once
// instead of holding a worker of the pool, or a store's lock, until someone writes to it).

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace flipledger::store {

inline constexpr char kNotRegularText[] = "it is not a regular file";

struct RegularFile {
  int os_error = 0;         // the system's code when it could not be opened or read
  std::string error;        // the text for the failure, empty when read
  std::string bytes;        // the whole file when read
  platform::FileInfo info;  // the opened file's status when it was opened
  bool ok() const { return error.empty(); }
  bool missing() const { return platform::is_not_found(os_error); }
};

// The whole file at `path` (links followed), at most `largest` bytes. A folder fails with the
// system's text for reading one, a FIFO, socket or device with kNotRegularText.
RegularFile read_regular_file(const std::filesystem::path& path, std::uint64_t largest);

}  // namespace flipledger::store
