#pragma once
// The values a build is made with: the version and the updater settings (CMake options). Only
// build_settings.cpp sees them, so a build with another version or key recompiles that one
// small file and relinks. Nothing heavy is included here.

namespace flipledger::build {

// The program's semantic version, such as "1.2.3".
const char* version();
// The update manifest's address.
const char* updater_endpoint();
// Base64 of the minisign public-key file that signs updates.
const char* updater_pubkey();
// Whether a plain http endpoint is allowed (test builds only).
bool updater_insecure_transport();
// The folder of an update test build's stand-ins for the administrator prompt and the package
// tools; empty in every other build.
const char* update_stand_ins();

}  // namespace flipledger::build
