#pragma once
// Downloads an installer into memory, reporting progress as the page's events:
//   {"event": "Started", "data": {"contentLength": N or null}}  with the first piece
//   {"event": "Progress", "data": {"chunkLength": N}}           for every piece
//   {"event": "Finished"}                                        after the last piece

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/payload.h"
#include "http_client.h"
#include "result.h"

namespace flipledger::update {

using ProgressEvent = std::function<void(nlohmann::ordered_json event)>;

// One GET of `url`. Accept "application/octet-stream" is added unless `options` holds an Accept
// header. Fails with the HTTP client's text, or for a status outside 200 to 299 with
// "`Download request failed with status: 404 Not Found`" (backquotes included).
Result<std::vector<std::uint8_t>> download_installer(const std::string& url, HttpOptions options,
                                                     const ProgressEvent& on_event);

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view status_reason(long status);

// The Content-Length header's value when it is visible ASCII that reads as an unsigned 64-bit
// number.
std::optional<std::uint64_t> content_length(const HttpHeaders& headers);

}  // namespace flipledger::update
