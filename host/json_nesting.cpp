/*
 * Measures how deeply JSON nests, either by counting brackets in raw text or by walking a parsed
 * value with a heap-held stack, and stops at the first level past the limit.
 */
#include "json_nesting.h"

#include <utility>
#include <vector>

namespace flipledger {

std::string nesting_error_text(std::size_t limit) {
  return "nested deeper than " + std::to_string(limit) + " levels";
}

bool json_text_within_nesting(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // With limit 2, "[[[" counts to 3 and fails at the third bracket.
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // Unmatched closing brackets are ignored; the unsigned counter would otherwise wrap.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

bool json_within_nesting(const nlohmann::json& value, std::size_t limit) {
  // Each structured value still to look at, with its depth.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    // depth counts the enclosing containers, so even a root "[]" needs a limit of at least 1.
    if (depth + 1 > limit) return false;
    for (const auto& element : *current)
      if (element.is_structured()) pending.emplace_back(&element, depth + 1);
  }
  return true;
}

}  // namespace flipledger
