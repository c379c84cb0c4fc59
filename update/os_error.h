#pragma once
// The system's text for an errno value, in the form the page sees: "TEXT (os error N)".

#include <cstring>
#include <string>

namespace flipledger::update {

inline std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace flipledger::update
