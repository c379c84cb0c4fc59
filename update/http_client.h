#pragma once
// The updater's HTTP(S) GET: its headers checked, its user agent, over the system's client
// (platform/http_fetch.h).

#include <string>
#include <string_view>

#include "platform/http_fetch.h"
#include "result.h"

namespace flipledger::update {

using platform::HttpHeaders;
using platform::HttpOptions;
using platform::HttpResponseHead;
using platform::OnBodyPiece;
using platform::OnResponseStart;

// The value of the first header named `name` (ASCII case-insensitive), or nullptr.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;
};

// "invalid HTTP header name" / "failed to parse header value" for the first bad header.
Result<void> validate_headers(const HttpHeaders& headers);

// The User-Agent every updater request carries: update component name + "/" + version.
const std::string& updater_user_agent();

// One GET of `url`. Fails with the client's error text (connection, TLS, time limit, too many
// redirects, a failure while receiving) or a header validation text.
Result<HttpResponseHead> http_get(const std::string& url, const HttpOptions& options,
                                  const OnResponseStart& on_start, const OnBodyPiece& on_piece);

// One GET with the whole body read into memory.
Result<HttpResponse> http_get_all(const std::string& url, const HttpOptions& options);

}  // namespace flipledger::update
