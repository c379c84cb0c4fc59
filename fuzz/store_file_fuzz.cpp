// The store file reader with its writer: whatever reads as a store is written out, and the
// written file reads back as the same entries and writes the same bytes again.

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "store_file_reader.h"
#include "store_file_writer.h"

using flipledger::fuzz::check;
using namespace flipledger::store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const StoreFileContent read = parse_store_file(std::string(flipledger::fuzz::as_text(data, size)));
  if (read.status != StoreFileContent::Status::ok) {
    check(read.status == StoreFileContent::Status::invalid, "bytes are either a store or invalid");
    check(!read.error.empty(), "an invalid file says why");
    return 0;
  }
  check(read.entries.is_object(), "a store is an object");
  const std::string written = store_file_bytes(read.entries);
  const StoreFileContent again = parse_store_file(written);
  check(again.status == StoreFileContent::Status::ok, "a written store reads back");
  check(again.entries == read.entries, "it reads back as the same entries");
  check(store_file_bytes(again.entries) == written, "it writes the same bytes again");
  return 0;
}
