#pragma once
// The path of an address.

#include <string_view>

namespace flipledger {

// The path of an address: no scheme, host, query or fragment; "" for a bare origin.
std::string_view url_path(std::string_view url);

}  // namespace flipledger
