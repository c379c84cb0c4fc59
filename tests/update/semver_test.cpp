/*
 * Checks strict parsing of semantic versions, writing them back, and their order. Most checks
 * build versions with v(), which reports a bad text as a failure; the rejection table calls the
 * parser itself to compare exact errors.
 */
#include "semver.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace flipledger::update {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SemVer's own namespace,
// outside the unnamed one, for failures to print a readable version.
void PrintTo(const SemVer& version, std::ostream* out) { *out << version.to_string(); }

namespace {

// ASSERT cannot be used in a function that returns a value, so a bad text is noted as a failure
// and an empty SemVer lets the test go on.
SemVer v(const char* text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().text);
  return parsed ? *parsed : SemVer{};
}

TEST(SemVer, ReadsAndWritesEveryPart) {
  const SemVer full = v("10.20.30-rc.1.x-y+build.007.z");
  EXPECT_EQ(full.major, 10u);
  EXPECT_EQ(full.minor, 20u);
  EXPECT_EQ(full.patch, 30u);
  EXPECT_EQ(full.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  // Build identifiers keep leading zeros as text, while a numeric pre-release identifier such as
  // "01" is rejected.
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "007", "z"}));
  EXPECT_EQ(full.to_string(), "10.20.30-rc.1.x-y+build.007.z");
  EXPECT_EQ(v("1.0.0+a-b").to_string(), "1.0.0+a-b");
  // The largest value of 64 bits, 2^64 - 1. One more is refused as too large in the table below.
  EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemVer, RejectsWhatIsNotStrictSemVer) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty string, expected a semver version"},
      {"1.0", "unexpected end of input while parsing patch version number"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"01.0.0", "leading zero in major version number: \"01\""},
      {"1.00.0", "leading zero in minor version number: \"00\""},
      {"1..0", "empty minor version number"},
      {"V1.0.2", "invalid character in major version number: \"V1\""},
      {"1.0.0-", "empty identifier in pre-release"},
      {"1.0.0-a..b", "empty identifier in pre-release"},
      {"1.0.0-01", "leading zero in numeric pre-release identifier: \"01\""},
      {"1.0.0-a_b", "invalid character in pre-release: \"a_b\""},
      {"1.0.0+", "empty identifier in build metadata"},
      {"1.0.0+a+b", "invalid character in build metadata: \"a+b\""},
      {"18446744073709551616.0.0", "major version number too large: 18446744073709551616"},
      {" 1.0.0", "invalid character in major version number: \" 1\""},
  };
  for (const auto& c : cases) {
    auto parsed = SemVer::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text, c.error) << c.text;
  }
}

// Numeric identifiers compare as numbers and come before words, so beta.2 is below beta.11 and +10
// below +a. Build metadata counts too: 1.0.0 < 1.0.0+01 < 1.0.0+1, and it decides only between
// versions that are otherwise equal.
TEST(SemVer, TotalOrderFromLowestToHighest) {
  // Each version is strictly greater than the one before it.
  const char* ascending[] = {
      "0.9.99",         "1.0.0-alpha",      "1.0.0-alpha.1",  "1.0.0-alpha.beta",
      "1.0.0-beta",     "1.0.0-beta.2",     "1.0.0-beta.11",  "1.0.0-rc.1",
      "1.0.0-rc.1+b",   "1.0.0",            "1.0.0+01",       "1.0.0+1",
      "1.0.0+2",        "1.0.0+10",         "1.0.0+10.a",     "1.0.0+a",
      "1.0.0+b",        "1.0.1-beta.1",     "1.0.1",          "1.0.1+2",
      "1.0.2-beta.1",   "1.0.2",            "1.1.0",          "2.0.0",
  };
  // Compares neighbours only, each pair in both directions, so a new version has to be inserted at
  // its exact place in the list.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1]));
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
    EXPECT_NE(v(ascending[i]), v(ascending[i + 1]));
  }
  EXPECT_EQ(v("1.0.0-rc.1+b"), v("1.0.0-rc.1+b"));
}

}  // namespace
}  // namespace flipledger::update
