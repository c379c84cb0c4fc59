// The updater settings compiled into the program. They come from the build, on their own so
// that a test build of the program can compile this file with settings of its own.

#include "app_settings.h"

#ifndef FLIPLEDGER_UPDATER_ENDPOINT
#error "FLIPLEDGER_UPDATER_ENDPOINT must come from the build"
#endif
#ifndef FLIPLEDGER_UPDATER_PUBKEY
#error "FLIPLEDGER_UPDATER_PUBKEY must come from the build"
#endif
#ifndef FLIPLEDGER_UPDATER_INSECURE_TRANSPORT
#define FLIPLEDGER_UPDATER_INSECURE_TRANSPORT 0
#endif

namespace flipledger {

bridge::Json compiled_updater_settings() {
  bridge::Json settings = {
      {"endpoints", bridge::Json::array({FLIPLEDGER_UPDATER_ENDPOINT})},
      {"pubkey", FLIPLEDGER_UPDATER_PUBKEY},
  };
  if (FLIPLEDGER_UPDATER_INSECURE_TRANSPORT) settings["dangerousInsecureTransportProtocol"] = true;
  return settings;
}

}  // namespace flipledger
