#pragma once
// Where a downloaded update goes on disk: a fresh private folder in the user's temporary
// folder, new files in it, and archives unpacked below it. Nothing here replaces what has a
// name already (but a file an archive names twice), and no link on the way is followed, one
// already there or one an archive made.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace flipledger::platform {

// Makes `folder`, open to this user only. False when the name is taken; the system's reason
// for any other failure.
Result<bool> make_new_private_folder(const std::filesystem::path& folder);

// Writes `bytes` as a new file (the name must be free); `runnable` lets the owner start it.
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                            bool runnable);

// Lets the owner start the regular file at `path`; there is nothing to do on Windows.
Result<void> make_runnable(const std::filesystem::path& path);

// A file being written below an UnpackFolder.
class UnpackedFile {
 public:
  virtual ~UnpackedFile() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
  // Closes the file, with the closing's own failure (a delayed write error).
  virtual Result<void> close() = 0;
};

// The folder an archive is unpacked into. Paths below it are given as their names, one per
// level, each a plain name (no separator, not "." or ".."): the caller checked them.
class UnpackFolder {
 public:
  virtual ~UnpackFolder() = default;
  static Result<std::unique_ptr<UnpackFolder>> open(const std::filesystem::path& folder);

  // Makes the folders named by `parts`, each inside the one before; those there already are
  // used when they are folders (not links).
  virtual Result<void> make_folders(std::span<const std::string> parts) = 0;
  // Makes the folders on the way and a file named by the last part, replacing a regular file
  // of that name; `mode` gives its permission bits where the system has them.
  virtual Result<std::unique_ptr<UnpackedFile>> create_file(std::span<const std::string> parts,
                                                            unsigned mode) = 0;
  // Makes the folders on the way and a symbolic link named by the last part to `target`.
  virtual Result<void> make_link(std::span<const std::string> parts, const std::string& target) = 0;
};

}  // namespace flipledger::platform
