/*
 * Reads optional call arguments into typed values with two layers of result: an outer error for a
 * malformed argument, and an empty optional for one that was not given.
 */
#include "call_options.h"

#include <cstdint>
#include <vector>

#include "bridge/args.h"

namespace flipledger::update {

Result<std::optional<HttpHeaders>> optional_headers_arg(const bridge::Invocation& call,
                                                        const std::string& key) {
  auto pairs = bridge::optional_arg<std::vector<std::vector<std::string>>>(call, key);
  if (!pairs) return pairs.error();
  // An absent list stays distinct from an empty one, which yields an optional holding no headers.
  if (!*pairs) return std::optional<HttpHeaders>{};
  HttpHeaders headers;
  for (auto& pair : **pairs) {
    // One entry of the wrong length, say a name without a value, fails the whole argument; no
    // headers are returned.
    if (pair.size() != 2)
      return Error{bridge::invalid_args_text(
          call.command, key,
          "invalid length " + std::to_string(pair.size()) + ", expected a [name, value] pair")};
    headers.emplace_back(std::move(pair[0]), std::move(pair[1]));
  }
  return std::optional<HttpHeaders>(std::move(headers));
}

Result<std::optional<std::chrono::milliseconds>> optional_timeout_arg(const bridge::Invocation& call,
                                                                      const std::string& key) {
  auto timeout = bridge::optional_arg<std::uint64_t>(call, key);
  if (!timeout) return timeout.error();
  if (!*timeout) return std::optional<std::chrono::milliseconds>{};
  return std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(**timeout));
}

}  // namespace flipledger::update
