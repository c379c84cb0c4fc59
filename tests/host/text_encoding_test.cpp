#include "text_encoding.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace flipledger {
namespace {

TEST(Utf8, IllFormedSequencesAreReplacedOnePerMaximalPart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},                    // valid text stays
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // four bytes, valid
      {"\xC0\xAF", fffd + fffd},                         // overlong: each byte on its own
      {"\xED\xA0\x80", fffd + fffd + fffd},              // a surrogate
      {"\xE2\x82", fffd},                                // one cut-short sequence, one mark
      {"\xE2\x82x", fffd + "x"},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},   // above U+10FFFF
      {"\xF0\x9F\x98", fffd},
      {"a\xFF" "b", "a" + fffd + "b"},                   // a byte that starts nothing
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(to_valid_utf8(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(PercentDecode, DecodesEscapesAndKeepsWhatIsNotOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a%20b", "a b"},
      {"%2e%2E", ".."},          // either case of hex digit
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%00", std::string(1, '\0')},
      {"100%", "100%"},          // no digits after it
      {"%2", "%2"},              // one digit at the end
      {"%zz%41", "%zzA"},        // not hexadecimal
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
}  // namespace flipledger
