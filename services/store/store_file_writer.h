#pragma once
// The exact bytes of a store file: two-space indentation, line feeds, no final line break,
// members in their map's order (sorted by the keys' bytes), the shortest round-trip form of
// every double. The whole file is one call; appending to one string keeps it fast.

#include <string>

#include "bridge/payload.h"

namespace flipledger::store {

// Appends `value` laid out as a store file, its own lines starting at nesting `level`.
void append_layout(std::string& out, const bridge::Json& value, int level = 0);

// The whole file for a store holding `entries` (a JSON object).
std::string store_file_bytes(const bridge::Json& entries);

// A double the way the file writes it ("12.5", "1e21", "1.5e-7", "null"); appended to `out`.
void append_double(std::string& out, double value);

}  // namespace flipledger::store
