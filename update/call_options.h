#pragma once
// Options that several updater calls accept: extra request headers and a time limit.

#include <chrono>
#include <optional>
#include <string>

#include "bridge/invocation.h"
#include "http_client.h"
#include "result.h"

namespace flipledger::update {

// A list of [name, value] pairs; absent or null gives nothing.
Result<std::optional<HttpHeaders>> optional_headers_arg(const bridge::Invocation& call,
                                                        const std::string& key);

// A number of milliseconds; absent or null gives nothing.
Result<std::optional<std::chrono::milliseconds>> optional_timeout_arg(const bridge::Invocation& call,
                                                                      const std::string& key);

}  // namespace flipledger::update
