#pragma once
// Checks a minisign signature of a downloaded installer against the configured public key.
// Both texts arrive as base64 of the minisign files: the key file (an untrusted comment and
// the key line) and the signature file (untrusted comment, signature line, trusted comment,
// global signature). "Ed" signatures sign the data itself, "ED" its BLAKE2b-512 digest.

#include <cstdint>
#include <span>
#include <string_view>

#include "result.h"

namespace flipledger::update {

// Fails with the base64 decoder's text, "Invalid encoding in minisign data", "This signature
// algorithm is not supported by this implementation", "The signature was created with a
// different key than the one provided", "The signature verification failed", or, for a
// signature that is not UTF-8 text, a text quoting it.
Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_base64,
                             std::string_view public_key_base64);

}  // namespace flipledger::update
