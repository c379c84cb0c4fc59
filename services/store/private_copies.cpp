/*
 * Thin layer over the platform calls that keep copies private.
 */
#include "private_copies.h"

#include "platform/files.h"

namespace flipledger::store {

int make_private_folder(const std::filesystem::path& folder) { return platform::make_private_folder(folder); }

unsigned copy_mode_of(const std::filesystem::path& file) {
  platform::FileInfo info;
  // The mask keeps only permission bits: 04755 gives 0755. A failed status call also ends in 0600.
  if (platform::status_of(file, info) == 0 && info.kind == platform::FileInfo::Kind::regular) return info.mode & 0777;
  return 0600;
}

}  // namespace flipledger::store
