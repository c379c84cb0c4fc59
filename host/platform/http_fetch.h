#pragma once
// One HTTP(S) GET through the system's client (libcurl on Linux, WinHTTP on Windows): a new
// connection per request, certificates checked against the system's store, redirects followed
// up to 10 in a row and only to web schemes, answers received piece by piece.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace flipledger::platform {

// Header lines in the order they were given or received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
  HttpHeaders headers;  // checked by the caller: names are tokens, values hold no line breaks
  std::optional<std::chrono::milliseconds> timeout;  // none: no limit on the whole request
  // Even without `timeout` a request ends: a connection not made within `connect_limit`, or a
  // transfer that receives nothing for `idle_limit` (counted in whole seconds), fails.
  std::chrono::milliseconds connect_limit{30'000};
  std::chrono::seconds idle_limit{60};
  // A body longer than this fails the request with "the response body is longer than N bytes".
  std::optional<std::uint64_t> body_limit;
  // Used for every scheme. None: no proxy on Linux; on Windows the system's proxy settings.
  std::optional<std::string> proxy;
  bool accept_invalid_certs = false;      // switches off every certificate check
  bool accept_invalid_hostnames = false;  // keeps the chain check, drops the host-name check
  // Tests only (Linux): trust this PEM bundle instead of the system's store.
  std::string trusted_ca_file;
  // When this turns true (the program is closing), a request in progress ends within about a
  // second instead of holding the exit up until its time limit.
  const std::atomic<bool>* abandoned = nullptr;
};

// The final answer's status line and headers (after redirects), names as the server sent them.
struct HttpResponseHead {
  long status = 0;
  HttpHeaders headers;
};

// Called once with the final answer's head, before the first body piece (also when the body
// is empty). Returning false ends the transfer without reading the body; the GET then
// succeeds with that head.
using OnResponseStart = std::function<bool(const HttpResponseHead&)>;
// Called for every piece of the body in the order received; sizes are what the network gives.
using OnBodyPiece = std::function<void(std::string_view piece)>;

// One GET of `url` with `user_agent`. Fails with the client's error text (connection, TLS,
// time limit, too many redirects, a failure while receiving). An exception from a callback
// ends the transfer and is thrown on once the client has let go.
Result<HttpResponseHead> http_fetch(const std::string& url, const std::string& user_agent,
                                    const HttpOptions& options, const OnResponseStart& on_start,
                                    const OnBodyPiece& on_piece);

}  // namespace flipledger::platform
