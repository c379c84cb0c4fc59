#pragma once
// Unpacks a Zip archive held in memory into a folder, and nowhere else.

#include <cstdint>
#include <filesystem>
#include <span>

#include "result.h"

namespace flipledger::update {

// Unpacks every entry below `folder`, keeping the archive's sub-folders. Nothing is written
// when an entry's path is absolute or climbs with "..", or a link entry points at an absolute
// path, climbs with ".." or holds a NUL byte: those fail with "invalid Zip archive: the entry `NAME` points
// outside the folder it is unpacked into". Entries are written without following any link
// on the way, so no link made earlier can carry a later entry out of `folder`.
// Other failures: "invalid Zip archive: …" or "unsupported Zip archive: …" with the reader's
// reason, or the system's text for a file that cannot be written.
Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

}  // namespace flipledger::update
