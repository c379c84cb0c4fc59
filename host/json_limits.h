#pragma once
// A bound on how deeply JSON from outside may nest. The JSON library copies, compares and
// writes values by recursion, so a value nested some tens of thousands of levels would overflow
// the stack wherever it is touched; such text is refused while it is read instead.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace flipledger {

// Arrays and objects nest at most this many levels: far beyond any value this program reads,
// far below what a thread's stack can walk.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses `text` like JsonType::parse (and throws its parse_error for text that is not JSON),
// but returns std::nullopt when arrays and objects nest deeper than kMaxJsonDepth. The reader
// works without recursion, and nothing below the limit is kept, so no deep value is ever built.
template <class JsonType = nlohmann::json>
std::optional<JsonType> parse_json_within_depth(std::string_view text) {
  bool too_deep = false;
  // `depth` counts the arrays and objects around the one that starts.
  auto within_limit = [&too_deep](int depth, typename JsonType::parse_event_t event, JsonType&) {
    const bool opens = event == JsonType::parse_event_t::object_start ||
                       event == JsonType::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= kMaxJsonDepth) too_deep = true;
    return !too_deep;
  };
  JsonType value = JsonType::parse(text, within_limit);
  if (too_deep) return std::nullopt;
  return value;
}

}  // namespace flipledger
