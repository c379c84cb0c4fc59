/*
 * Checks minisign verification with signatures made while the tests run, first as they are and
 * then altered. A signature text has four lines: an untrusted comment, the signature, a trusted
 * comment and a global signature. Tests split such a text, change one line, and join and encode it
 * again, because verify_minisign takes signature and key as base64 of the whole text. Outcomes are
 * compared as strings, "verified" or the error's text.
 */
#include "minisign_verify.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "update_fixtures.h"

namespace flipledger::update {
namespace {

using namespace std::string_literals;
using fixtures::base64_encode;
using fixtures::other_key;
using fixtures::right_key;

const std::string kDifferentKey = "The signature was created with a different key than the one provided";
const std::string kFailed = "The signature verification failed";
const std::string kEncoding = "Invalid encoding in minisign data";
const std::string kAlgorithm = "This signature algorithm is not supported by this implementation";

// Borrows the string's memory, NUL bytes included, so the string must stay alive while the view is
// used.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string outcome(const Result<void>& result) {
  return result ? "verified" : result.error().text;
}

// Splits at "\n" and keeps a "\r" in its line. A last line without an end still counts, but an end
// adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The last line gets an end too, so joining what lines_of split restores a text that ended in
// "\n".
std::string join_lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const auto& l : lines) text += l + end;
  return text;
}

// Decodes a base64 line, lets `edit` change the bytes, encodes it again.
std::string edit_line(const std::string& line, const std::function<void(std::string&)>& edit) {
  auto bytes = base64_decode(line);
  EXPECT_TRUE(bytes.ok());
  std::string raw(bytes->begin(), bytes->end());
  edit(raw);
  return base64_encode(raw);
}

class MinisignVerify : public ::testing::Test {
 protected:
  // "verified" or the error text.
  std::string verify(const std::string& data, const std::string& signature_text) {
    // Encodes the signature text here, so tests of damage to that outer base64 call
    // verify_minisign directly.
    return outcome(
        verify_minisign(bytes_of(data), base64_encode(signature_text), right_key().public_key_base64()));
  }

  // The s suffix keeps what follows the NUL; a plain literal would end after three bytes.
  const std::string installer_ = "MZ\x90\0 an installer that is not really one"s;
};

TEST_F(MinisignVerify, PrehashedAndLegacySignaturesOfTheRightKeyVerify) {
  const std::string prehashed = right_key().sign(installer_);
  const std::string legacy = right_key().sign(installer_, /*legacy=*/true);
  // The second byte tells the two forms apart: "ED" is prehashed, "Ed" is legacy. Without this
  // check, a tool that made the same form twice would leave the other one untested.
  ASSERT_EQ(base64_decode(lines_of(prehashed)[1])->at(1), 'D');
  ASSERT_EQ(base64_decode(lines_of(legacy)[1])->at(1), 'd');
  EXPECT_EQ(verify(installer_, prehashed), "verified");
  EXPECT_EQ(verify(installer_, legacy), "verified");
  // Windows line ends in the signature file are the same lines.
  EXPECT_EQ(verify(installer_, join_lines(lines_of(prehashed), "\r\n")), "verified");
  // An empty file can be signed, and its signature fits nothing else.
  EXPECT_EQ(verify("", right_key().sign("")), "verified");
  EXPECT_EQ(verify("", prehashed), kFailed);
}

TEST_F(MinisignVerify, SignaturesThatDoNotFitFailWithTheirText) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string good = right_key().sign(installer_, legacy);
    auto lines = lines_of(good);

    // The key id inside the signature does not match, which has its own text, apart from that of a
    // signature that fails.
    EXPECT_EQ(verify(installer_, other_key().sign(installer_, legacy)), kDifferentKey);

    std::string modified = installer_;
    // Flipping one bit keeps the length, so the content alone makes the difference.
    modified.back() ^= 1;
    EXPECT_EQ(verify(modified, good), kFailed);

    auto comment_changed = lines;
    // The global signature covers the trusted comment, so the file's own signature still fits and
    // this edit must fail all the same.
    comment_changed[2] += " (edited)";
    EXPECT_EQ(verify(installer_, join_lines(comment_changed)), kFailed);

    auto global_changed = lines;
    // The line still decodes to the right number of bytes, so the failure comes from verifying and
    // not from the encoding.
    global_changed[3] = edit_line(lines[3], [](std::string& b) { b[0] ^= 1; });
    EXPECT_EQ(verify(installer_, join_lines(global_changed)), kFailed);
  }
}

TEST_F(MinisignVerify, MalformedTextsFailWithTheirText) {
  const std::string good = right_key().sign(installer_);
  const auto lines = lines_of(good);
  const auto key_lines = lines_of(right_key().public_key_text());
  const std::string sig64 = base64_encode(good);
  const std::string key64 = right_key().public_key_base64();
  // Takes the lines by value, so each row edits its own copy and the shared ones stay intact.
  auto with_line = [](std::vector<std::string> ls, std::size_t i, std::string line) {
    ls[i] = std::move(line);
    return base64_encode(join_lines(ls));
  };
  auto first_lines = [](const std::vector<std::string>& ls, std::size_t n) {
    return base64_encode(join_lines({ls.begin(), ls.begin() + static_cast<long>(n)}));
  };

  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    std::string expected;
  };
  // Damage to the outer base64 returns the decoder's own text, damage to a line inside gives
  // kEncoding. The key line holds 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
  // key; a wrong length counts as an unsupported algorithm. In the signature line, b[5] lies
  // within the key id at bytes 2 to 9, so that row reports a different key.
  const std::vector<Case> cases = {
      // The signature file itself instead of its base64: the space after "untrusted".
      {"raw signature file", good, key64, "Invalid symbol 32, offset 9."},
      {"bad base64 around the signature", sig64.substr(0, sig64.size() - 1), key64, "Invalid padding"},
      {"symbol outside the alphabet in the signature", "*" + sig64.substr(1), key64,
       "Invalid symbol 42, offset 0."},
      {"bad base64 around the key", sig64, key64.substr(0, 8) + "A", "Invalid input length: 9"},
      {"bad base64 in the signature line", with_line(lines, 1, lines[1] + "!"), key64, kEncoding},
      {"bad base64 in the global signature", with_line(lines, 3, "#" + lines[3]), key64, kEncoding},
      {"bad base64 in the key line", sig64, with_line(key_lines, 1, key_lines[1].substr(1)), kEncoding},
      {"signature line of the wrong size", with_line(lines, 1, edit_line(lines[1], [](std::string& b) { b.pop_back(); })),
       key64, kEncoding},
      {"global signature of the wrong size",
       with_line(lines, 3, edit_line(lines[3], [](std::string& b) { b += 'x'; })), key64, kEncoding},
      {"no trusted comment prefix", with_line(lines, 2, "trusted comment:x"), key64, kEncoding},
      {"three lines", first_lines(lines, 3), key64, kEncoding},
      {"key without its key line", sig64, first_lines(key_lines, 1), kEncoding},
      {"key of 41 bytes", sig64,
       with_line(key_lines, 1, edit_line(key_lines[1], [](std::string& b) { b.pop_back(); })), kAlgorithm},
      {"key of 43 bytes", sig64,
       with_line(key_lines, 1, edit_line(key_lines[1], [](std::string& b) { b += 'x'; })), kAlgorithm},
      {"key algorithm Ex", sig64,
       with_line(key_lines, 1, edit_line(key_lines[1], [](std::string& b) { b[1] = 'x'; })), kAlgorithm},
      {"signature algorithm EX", with_line(lines, 1, edit_line(lines[1], [](std::string& b) { b[1] = 'X'; })),
       key64, kAlgorithm},
      {"signature key id changed", with_line(lines, 1, edit_line(lines[1], [](std::string& b) { b[5] ^= 1; })),
       key64, kDifferentKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(verify_minisign(bytes_of(installer_), c.signature, c.key)), c.expected);
  }
}

TEST_F(MinisignVerify, SignatureThatIsNotUtf8TextIsQuotedInTheError) {
  // The bytes FF and FE cannot occur in UTF-8. The base64 itself is valid, so the failure comes
  // from reading the decoded bytes as text, and the error quotes the encoded argument.
  const std::string not_text = base64_encode("untrusted comment: \xff\xfe\n");
  EXPECT_EQ(outcome(verify_minisign(bytes_of(installer_), not_text, right_key().public_key_base64())),
            "The signature " + not_text +
                " could not be decoded, please check if it is a valid base64 string. The "
                "signature must be the content of the signature file, base64-encoded.");
}

}  // namespace
}  // namespace flipledger::update
