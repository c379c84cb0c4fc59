/*
 * Signs the buffer with a signer constructed for each call, then returns its public key text and
 * the signature text, each base64-encoded for use in a pending update.
 */
#include "bench_signing.h"

#include "minisign_signer.h"

namespace flipledger::update::bench {

Signed sign_prehashed(const std::vector<std::uint8_t>& data) {
  const testing::MinisignSigner signer;
  const std::string signature = signer.sign({reinterpret_cast<const char*>(data.data()), data.size()},
                                            /*legacy=*/false, "timestamp:1700000000\tfile:setup.exe");
  return {testing::minisign_base64(signer.public_key_text()), testing::minisign_base64(signature)};
}

}  // namespace flipledger::update::bench
