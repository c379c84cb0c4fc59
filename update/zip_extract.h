#pragma once
// Unpacks a Zip archive held in memory into a folder, and nowhere else.

#include <cstdint>
#include <filesystem>
#include <span>

#include "result.h"

namespace flipledger::update {

// Unpacks every entry below `folder`, keeping the archive's sub-folders. The archive is
// hostile until read: its whole directory is read and checked before anything is written.
// Nothing is written when an entry's path (or a link entry's target) is absolute, names a
// drive, climbs with "..", holds a backslash, a colon, a control character or a NUL, or names a
// device or ends in a dot or space (which Windows reads as another name): those fail with
// "invalid Zip archive: the entry `NAME` points outside the folder it is unpacked into".
// Entries are written without following any link on the way, so no link made earlier can
// carry a later entry out of `folder`. Every entry's size and CRC are checked as it is
// unpacked, and its local header must agree with the directory.
// Other failures: "invalid Zip archive: …" or "unsupported Zip archive: …" (Zip64, several
// disks, encryption, a method other than stored or deflated, more than 16384 entries or more
// than 4 GiB unpacked), or the system's text for a file that cannot be written.
Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

}  // namespace flipledger::update
