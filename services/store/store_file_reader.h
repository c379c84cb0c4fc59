#pragma once
// Reading a store file: the whole file must be one JSON object, with only JSON white space
// around it. Numbers come back as unsigned 64-bit, signed 64-bit or double; objects keep their
// members sorted by the keys' bytes. A file nested deeper than kJsonNestingLimit (json_nesting.h),
// or holding a number beyond the range of a double, is invalid like any other malformed file.

#include <filesystem>
#include <string>

#include "bridge/payload.h"

namespace flipledger::store {

struct StoreFileContent {
  enum class Status {
    ok,          // `entries` holds the file's members
    missing,     // no file at the path
    unreadable,  // the file exists but could not be read
    invalid,     // read, but not one JSON object
  };
  Status status = Status::missing;
  bridge::Json entries = bridge::Json::object();  // an object; empty unless ok
  std::string error;                              // what went wrong, for the page
};

// Reads the file as read_regular_file does: a FIFO or a device at `path` is unreadable at once.
StoreFileContent read_store_file(const std::filesystem::path& path);

// Parses a file's bytes; `status` is ok or invalid.
StoreFileContent parse_store_file(const std::string& bytes);

}  // namespace flipledger::store
