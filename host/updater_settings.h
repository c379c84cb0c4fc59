#pragma once
// The start-up check of the updater's settings: a configuration that fails it keeps the
// application from starting.

#include "bridge/payload.h"
#include "result.h"

namespace flipledger {

// Rejects a settings object without "pubkey", with an "installMode" other than "basicUi",
// "quiet" or "passive", or with an endpoint that is not https (unless
// "dangerousInsecureTransportProtocol" is true).
Result<void> check_updater_settings(const bridge::Json& settings);

}  // namespace flipledger
