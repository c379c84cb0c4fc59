/*
 * Opens the path once and judges the opened file's own status, so replacing the path afterwards
 * cannot change what is read.
 */
#include "regular_file.h"

#include "os_error.h"

namespace flipledger::store {
namespace {

using platform::File;
using platform::FileInfo;

RegularFile failed(int os_error, std::string text) {
  RegularFile out;
  out.os_error = os_error;
  out.error = std::move(text);
  return out;
}

RegularFile failed(int os_error) { return failed(os_error, os_error_text(os_error)); }

}  // namespace

RegularFile read_regular_file(const std::filesystem::path& path, std::uint64_t largest) {
  File file;
  if (const int error = File::open_to_read(path, platform::Links::follow, file)) return failed(error);
  RegularFile out;
  if (const int error = file.status(out.info)) return failed(error);
  // A folder keeps the system's own text, as reading it would give.
  if (out.info.kind == FileInfo::Kind::folder) {
    RegularFile folder = failed(platform::folder_code());
    // Unlike the other failures, this one carries the status, so callers can recognise a folder.
    folder.info = out.info;
    return folder;
  }
  // No system call failed, so only the text marks the failure.
  if (out.info.kind != FileInfo::Kind::regular) return failed(0, kNotRegularText);
  // Checked before the reserve, which would otherwise allocate for any size.
  if (out.info.size > largest) return failed(platform::too_large_code());
  out.bytes.reserve(static_cast<std::size_t>(out.info.size));
  // The limit applies again because the file may have grown since its status.
  if (const int error = file.read_all(out.bytes, largest)) return failed(error);
  return out;
}

}  // namespace flipledger::store
