#pragma once
// The files the user picked in a file dialog during this run. Those picked in the Save As dialog
// are the only files the text-file writer may write; those picked in the Open dialog are the only
// files the text-file reader may read. One list of each per run, in memory only; entries are
// exact files, never folders, and are never removed. Safe to use from any thread.

#include <filesystem>
#include <mutex>
#include <set>

#include "result.h"

namespace flipledger::fs {

class PickedPaths {
 public:
  // Enters a path the dialog returned: as returned (separators made uniform), without a
  // long-path prefix when it has one, and its canonical form when the file exists now.
  // Fails when the file exists but its canonical form cannot be read.
  Result<void> add_picked(const std::filesystem::path& picked);

  // Whether a path, already resolved for the comparison (resolve_for_check), is an entry.
  bool contains(const std::filesystem::path& resolved) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> entries_;
};

// The two lists the dialog service fills and the fs service consults, kept apart so a file
// opened for reading never becomes writable and a file saved never becomes readable.
struct PickedFiles {
  PickedPaths writable;  // picked in the Save As dialog
  PickedPaths readable;  // picked in the Open dialog
};

// The form a requested path is compared in: an existing file (links followed) by its canonical
// form; otherwise the path itself with uniform separators. `exists` tells which applied.
struct ResolvedPath {
  std::filesystem::path path;
  bool exists = false;
};
ResolvedPath resolve_for_check(const std::filesystem::path& requested);

}  // namespace flipledger::fs
