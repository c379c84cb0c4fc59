// The build's values, from the compile definitions that this file alone is given.

#include "build_settings.h"

#ifndef FLIPLEDGER_VERSION
#error "FLIPLEDGER_VERSION must come from the build"
#endif
#ifndef FLIPLEDGER_UPDATER_ENDPOINT
#error "FLIPLEDGER_UPDATER_ENDPOINT must come from the build"
#endif
#ifndef FLIPLEDGER_UPDATER_PUBKEY
#error "FLIPLEDGER_UPDATER_PUBKEY must come from the build"
#endif
#ifndef FLIPLEDGER_UPDATER_INSECURE_TRANSPORT
// When the build does not define the flag, updater_insecure_transport() returns false and
// compiled_updater_settings() leaves the matching key out altogether.
#define FLIPLEDGER_UPDATER_INSECURE_TRANSPORT 0
#endif
#ifndef FLIPLEDGER_UPDATE_STAND_INS
#define FLIPLEDGER_UPDATE_STAND_INS ""
#endif

namespace flipledger::build {

const char* version() { return FLIPLEDGER_VERSION; }
const char* updater_endpoint() { return FLIPLEDGER_UPDATER_ENDPOINT; }
const char* updater_pubkey() { return FLIPLEDGER_UPDATER_PUBKEY; }
// The value decides, not whether the macro is defined: a build that defines it as 0 gets the same
// answer as one that leaves it out.
bool updater_insecure_transport() { return FLIPLEDGER_UPDATER_INSECURE_TRANSPORT != 0; }
const char* update_stand_ins() { return FLIPLEDGER_UPDATE_STAND_INS; }

}  // namespace flipledger::build
