/*
 * Decodes the key and signature texts into fixed-size records and has libgcrypt check two Ed25519
 * signatures with the same key. The first covers the data or its digest; the second covers the
 * first signature together with the trusted comment, which ties that comment to the data. Parsing
 * and the key id comparison come before any cryptography, so malformed input and a wrong key get
 * their own errors, while later failures share one text. gcrypt_ready has to succeed before the
 * digest or a verification is attempted.
 */
#include "minisign_verify.h"

#include <gcrypt.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base64.h"
#include "text_encoding.h"

namespace flipledger::update {
namespace {

const Error kInvalidEncoding{"Invalid encoding in minisign data"};
const Error kUnsupportedAlgorithm{"This signature algorithm is not supported by this implementation"};

constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kEd25519KeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;
constexpr std::size_t kBlake2b512Size = 64;
// Two algorithm letters, the key id and the key: 2 + 8 + 32 = 42 bytes once decoded.
constexpr std::size_t kKeyLineSize = 2 + kKeyIdSize + kEd25519KeySize;
// The same layout with a signature in place of the key: 2 + 8 + 64 = 74 bytes.
constexpr std::size_t kSignatureLineSize = 2 + kKeyIdSize + kEd25519SignatureSize;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

using KeyId = std::array<std::uint8_t, kKeyIdSize>;

// The id is a label for telling keys apart; the verification itself uses just `key`.
struct PublicKey {
  KeyId id;
  std::array<std::uint8_t, kEd25519KeySize> key;
};

struct Signature {
  bool prehashed;  // "ED": the signature covers the BLAKE2b-512 digest of the data
  KeyId key_id;
  std::array<std::uint8_t, kEd25519SignatureSize> signature;
  std::string trusted_comment;
  // Signs the 64 bytes of `signature` followed by the trusted comment's text, without its prefix.
  std::array<std::uint8_t, kEd25519SignatureSize> global_signature;
};

// Lines end at a line feed; a carriage return before it is not part of the line, and a final
// line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so the caller has to keep that text alive while it uses them.
  // "a\r\nb\n" gives "a" and "b"; an empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// The text a base64 value stands for; `utf8_error` is returned when it is not UTF-8.
Result<std::string> decode_text(std::string_view base64, const Error& utf8_error) {
  auto bytes = base64_decode(base64);
  if (!bytes) return bytes.error();
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) return utf8_error;
  return text;
}

// A base64 line that must hold exactly `size` bytes.
bool decode_line(std::string_view line, std::span<std::uint8_t> out) {
  auto bytes = base64_decode(line);
  // The size is compared before the copy, as memcpy would otherwise read past a short value or
  // drop the end of a long one.
  if (!bytes || bytes->size() != out.size()) return false;
  std::memcpy(out.data(), bytes->data(), out.size());
  return true;
}

Result<PublicKey> read_public_key(std::string_view public_key_base64) {
  auto text = decode_text(public_key_base64, kInvalidEncoding);
  if (!text) return text.error();
  const auto lines = split_lines(*text);
  // The comment in the first line is not examined, but it must be there because the key is taken
  // from the second.
  if (lines.size() < 2) return kInvalidEncoding;
  auto line = base64_decode(lines[1]);
  if (!line) return kInvalidEncoding;
  // The size test stands first so that the two letters are indexed only in a line long enough to
  // hold them. A wrong length is thus reported as an unsupported algorithm, not as an invalid
  // encoding.
  if (line->size() != kKeyLineSize || (*line)[0] != 'E' || ((*line)[1] != 'd' && (*line)[1] != 'D'))
    return kUnsupportedAlgorithm;
  PublicKey key;
  std::memcpy(key.id.data(), line->data() + 2, kKeyIdSize);
  // The key starts at offset 2 + 8 = 10 and runs to the end of the 42 bytes.
  std::memcpy(key.key.data(), line->data() + 2 + kKeyIdSize, key.key.size());
  return key;
}

Result<Signature> read_signature(std::string_view signature_base64) {
  auto text = decode_text(
      signature_base64,
      Error{"The signature " + std::string(signature_base64) +
            " could not be decoded, please check if it is a valid base64 string. The signature "
            "must be the content of the signature file, base64-encoded."});
  if (!text) return text.error();
  const auto lines = split_lines(*text);
  // Lines after the fourth are ignored.
  if (lines.size() < 4) return kInvalidEncoding;

  std::array<std::uint8_t, kSignatureLineSize> line;
  Signature sig;
  // Both base64 lines must have their exact length and the comment its prefix before any part of
  // `line` is interpreted.
  if (!decode_line(lines[1], line) || !lines[2].starts_with(kTrustedPrefix) ||
      !decode_line(lines[3], sig.global_signature))
    return kInvalidEncoding;
  if (line[0] != 'E' || (line[1] != 'd' && line[1] != 'D')) return kUnsupportedAlgorithm;
  // This letter decides what verify_minisign passes on as the message: 'D' the digest, 'd' the
  // data itself.
  sig.prehashed = line[1] == 'D';
  std::memcpy(sig.key_id.data(), line.data() + 2, kKeyIdSize);
  std::memcpy(sig.signature.data(), line.data() + 2 + kKeyIdSize, sig.signature.size());
  // Copied into a string, since the view leads into `text`, which ends with this function. The
  // bytes must stay unaltered because the global signature covers them.
  sig.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  return sig;
}

// Lets a unique_ptr release the expressions, so an early return in ed25519_verifies frees those
// already built.
struct SexpDeleter {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

// libgcrypt must be initialised once, before any other call, and from one thread; a static
// local is set up exactly once however many threads verify at the same time.
bool gcrypt_ready() {
  static const bool ready = [] {
    // This call also initialises the library, so it precedes the control calls; it fails when the
    // loaded library is older than the headers used for the build.
    if (!gcry_check_version(GCRYPT_VERSION)) return false;
    // Only public keys are handled here: no secure memory is needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

// Whether `signature` is the key's Ed25519 signature of `message`.
bool ed25519_verifies(const std::array<std::uint8_t, kEd25519KeySize>& key,
                      std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) {
  // The s-expression builder takes lengths as int.
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // Reused for three builds; each result is handed to a Sexp before the next build overwrites the
  // pointer.
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0)
    return false;
  const Sexp public_key(raw);
  // An Ed25519 signature is two 32-byte halves, R then S, so `signature` must hold 64 bytes.
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0)
    return false;
  const Sexp sig(raw);
  // The message goes in unhashed: SHA-512 is the hash Ed25519 applies internally, also when the
  // message is already a BLAKE2b digest.
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  const Sexp data(raw);
  return gcry_pk_verify(sig.get(), data.get(), public_key.get()) == 0;
}

}  // namespace

Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_base64,
                             std::string_view public_key_base64) {
  auto key = read_public_key(public_key_base64);
  if (!key) return key.error();
  auto sig = read_signature(signature_base64);
  if (!sig) return sig.error();
  // A matching id proves nothing about the signature; this test just gives a wrong key a clearer
  // error than a failed verification.
  if (sig->key_id != key->id)
    return Error{"The signature was created with a different key than the one provided"};

  const Error mismatch{"The signature verification failed"};
  if (!gcrypt_ready()) return mismatch;
  bool checked;
  if (sig->prehashed) {
    std::array<std::uint8_t, kBlake2b512Size> digest;
    // Writes 64 bytes, the size of `digest`. The verification then handles those 64 bytes however
    // large the download is.
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
    checked = ed25519_verifies(key->key, sig->signature, digest);
  } else {
    checked = ed25519_verifies(key->key, sig->signature, data);
  }
  if (!checked) return mismatch;

  // The message is rebuilt in the order it was signed: with a 20-byte comment it is 64 + 20 = 84
  // bytes, signature first.
  std::vector<std::uint8_t> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (!ed25519_verifies(key->key, sig->global_signature, global)) return mismatch;
  return {};
}

}  // namespace flipledger::update
