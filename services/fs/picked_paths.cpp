/*
 * Keeps a set of exact paths and tells whether a requested one is among them. add_picked stores up
 * to three spellings of a pick, while resolve_for_check reduces a request to one, so contains
 * needs only a lookup. The mutex guards the set alone; file-system calls run before it is taken.
 */
#include "fs/picked_paths.h"

#include <optional>
#include <string>
#include <system_error>

#include "os_error.h"
#include "platform/files.h"

namespace flipledger::fs {
namespace {

std::filesystem::path uniform(std::filesystem::path p) {
  return p.make_preferred();
}

}  // namespace

Result<void> PickedPaths::add_picked(const std::filesystem::path& picked) {
  const std::filesystem::path as_returned = uniform(picked);
  std::optional<std::filesystem::path> canonical;
  std::error_code ec;
  if (std::filesystem::exists(as_returned, ec)) {
    canonical = std::filesystem::canonical(as_returned, ec);
    // Returning before the first insert leaves the set unchanged on failure.
    if (ec)
      return Error{"failed to resolve path: " + as_returned.string() +
                   " with error: " + os_error_text(ec.value())};
  }
  const auto unprefixed = platform::without_long_path_prefix(as_returned);

  std::lock_guard lock(mutex_);
  entries_.insert(as_returned);
  if (unprefixed) entries_.insert(*unprefixed);
  if (canonical) entries_.insert(*canonical);
  return {};
}

bool PickedPaths::contains(const std::filesystem::path& resolved) const {
  std::lock_guard lock(mutex_);
  return entries_.count(resolved) != 0;
}

ResolvedPath resolve_for_check(const std::filesystem::path& requested) {
  std::error_code ec;
  if (std::filesystem::exists(requested, ec)) {
    auto canonical = std::filesystem::canonical(requested, ec);
    // A file that vanished since the exists call falls through to the uniform spelling.
    if (!ec) return {std::move(canonical), true};
  }
  return {uniform(requested), false};
}

}  // namespace flipledger::fs
