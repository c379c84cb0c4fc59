/*
 * Checks base64_decode on padded text in the standard alphabet, both what it yields and what it
 * refuses. The helper decoded folds a result into one string, the bytes or the error text behind a
 * prefix, so the tests compare plain strings.
 */
#include "base64.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace flipledger::update {
namespace {

std::string decoded(std::string_view text) {
  auto r = base64_decode(text);
  return r ? std::string(r->begin(), r->end()) : "error: " + r.error().text;
}

TEST(Base64Decode, DecodesEveryPaddingLength) {
  EXPECT_EQ(decoded(""), "");
  EXPECT_EQ(decoded("Zg=="), "f");
  EXPECT_EQ(decoded("Zm8="), "fo");
  EXPECT_EQ(decoded("Zm9v"), "foo");
  EXPECT_EQ(decoded("Zm9vYmFy"), "foobar");
  // The symbols + and / stand for 62 and 63, so the bits 111110 111111 111110 111111 regroup into
  // fb ff bf.
  EXPECT_EQ(decoded("+/+/"), "\xfb\xff\xbf");
}

TEST(Base64Decode, RefusesWithTheDecodersTexts) {
  // Offsets count from zero and symbols are given as character codes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},   // the URL-safe alphabet is not accepted
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},  // padding in the middle
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 8"},
      {"Zg", "Invalid padding"},                 // padding is required
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v====", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // bits beyond the one byte
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(decoded(text), "error: " + error) << text;
}

}  // namespace
}  // namespace flipledger::update
