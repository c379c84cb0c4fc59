#include "store_file_reader.h"

#include <cstdint>
#include <limits>

#include "bridge/args.h"
#include "json_nesting.h"
#include "regular_file.h"

namespace flipledger::store {
namespace {

using bridge::Json;
using Status = StoreFileContent::Status;

StoreFileContent failure(Status status, std::string error) {
  StoreFileContent content;
  content.status = status;
  content.error = std::move(error);
  return content;
}

}  // namespace

StoreFileContent parse_store_file(const std::string& bytes) {
  // The JSON reader would skip a byte-order mark; a store file must not start with one.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return failure(Status::invalid, "the file starts with a byte-order mark");
  if (!json_text_within_nesting(bytes)) return failure(Status::invalid, "the file is " + nesting_error_text());
  Json parsed;
  try {
    parsed = Json::parse(bytes);
  } catch (const Json::exception& e) {
    // Malformed text, and numbers beyond the range of a double (1e400), alike.
    std::string text = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto tag_end = text.find("] "); text.starts_with("[") && tag_end != std::string::npos)
      text.erase(0, tag_end + 2);
    return failure(Status::invalid, text);
  }
  if (!parsed.is_object())
    return failure(Status::invalid, bridge::type_error(parsed, "a map").text);
  StoreFileContent content;
  content.status = Status::ok;
  content.entries = std::move(parsed);
  return content;
}

StoreFileContent read_store_file(const std::filesystem::path& path) {
  const RegularFile file = read_regular_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!file.ok()) return failure(file.missing() ? Status::missing : Status::unreadable, file.error);
  return parse_store_file(file.bytes);
}

}  // namespace flipledger::store
