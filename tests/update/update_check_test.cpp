/*
 * Runs check_for_update against HTTP servers on the loopback address and compares how each check
 * ended as one line of text. The helpers build a configuration, a version or a canned answer, and
 * outcome() turns an error, no update or a found update into a string that a table row can hold. A
 * test registers its routes first, runs the checks, and where the requests matter reads them back
 * from the server's record. That record lives as long as the server, so tests that loop over rows
 * compare its size before and after a check. The test of platform_keys alone needs no server.
 */
#include "update_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "json_nesting.h"
#include "loopback_server.h"

namespace flipledger::update {
namespace {

using bridge::Json;
using testing::LoopbackServer;
using testing::Route;

// The loopback servers speak plain http, which from_json refuses unless the insecure-transport
// member is true. The result is unwrapped without a look at its error, so pass only endpoints that
// the configuration accepts. The pubkey is there because from_json demands one; the checks here
// find updates signed "SIG" under it, so a check reports a signature without verifying it.
UpdaterConfig config_with(const std::vector<std::string>& endpoints) {
  Json settings = {{"endpoints", endpoints},
                   {"dangerousInsecureTransportProtocol", true},
                   {"pubkey", "KEY"}};
  return UpdaterConfig::from_json(settings).value();
}

SemVer version(const char* text) { return SemVer::parse(text).value(); }

Route json_route(const std::string& body, int status = 200) {
  return Route{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = body};
}

// The single entry sits under the first key that platform_keys gives for windows_identity(), and
// 1.0.2 is newer than the 1.0.1 these tests run as, so this manifest by itself yields an update.
const char* kManifest = R"({"version": "1.0.2", "platforms": {
  "windows-x86_64-nsis": {"url": "https://dl.example/setup.exe", "signature": "SIG"}}})";

// What a check ended with, as one comparable text.
std::string outcome(const Result<std::optional<UpdateFound>>& r) {
  // The error has to be ruled out first: only a successful result holds the optional that the next
  // line looks into.
  if (!r) return "error: " + r.error().text;
  // Success with an empty optional is a check that worked and found nothing to install, which is
  // not an error.
  if (!*r) return "no update";
  return "update " + (*r)->manifest.version.to_string() + " from " + (*r)->entry.url + " signed " +
         (*r)->entry.signature;
}

TEST(UpdateCheck, AnswersOfTheEndpoints) {
  LoopbackServer first, second;
  // Nothing listens at this address, so the connection itself fails, whereas the 404 and 500
  // routes do answer. The rows rely on that difference.
  const std::string no_listener = testing::unused_loopback_url("/latest.json");
  first.route("/204", Route{.status = 204});
  first.route("/404", json_route("{}", 404));
  first.route("/500", json_route("oops", 500));
  first.route("/not-json", json_route("<html>not json</html>"));
  first.route("/invalid", json_route(R"({"notes": "no version"})"));
  first.route("/valid", json_route(kManifest));
  // One byte over the limit: 4194304 + 1 = 4194305. A chunked body carries no Content-Length, so
  // its size can't be known from the headers and the limit has to hold while the body is read.
  first.route("/long", Route{.body = std::string(kMaxManifestBytes + 1, ' '), .chunked = true});
  second.route("/valid", json_route(kManifest));
  second.route("/404", json_route("{}", 404));
  second.route("/204", Route{.status = 204});

  // The rows fix which answers end the check and which pass it on. A 204, a 2xx that is not JSON
  // and a valid manifest end it at once. A failed connection, an error status, an invalid manifest
  // and a body too long let the next endpoint be asked. If no later endpoint settles the matter,
  // the remembered error is reported, and a 404 doesn't replace it: no listener followed by a 404
  // still ends with "Couldn't connect to server". The general "Could not fetch" text appears when
  // a 404 is all there was.
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::string expected;  // a whole outcome, or the start of an error text ending in "…"
    // False both when the check stopped at the first endpoint and when the row doesn't list the
    // second server at all.
    bool second_asked;
  } cases[] = {
      {"204 means no update", {first.url("/204"), second.url("/valid")}, "no update", false},
      {"404 alone", {first.url("/404")}, "error: Could not fetch a valid release JSON from the remote", false},
      {"no listener", {no_listener}, "error: Couldn't connect to server…", false},
      {"2xx that is not JSON ends the check",
       {first.url("/not-json"), second.url("/valid")}, "error: error decoding response body: …", false},
      {"connection error outlives a later 404", {no_listener, second.url("/404")},
       "error: Couldn't connect to server…", true},
      {"invalid manifest outlives a later 404", {first.url("/invalid"), second.url("/404")},
       "error: missing field `version`", true},
      {"a valid manifest after an invalid one", {first.url("/invalid"), second.url("/valid")},
       "update 1.0.2 from https://dl.example/setup.exe signed SIG", true},
      {"a valid manifest after a 500", {first.url("/500"), second.url("/valid")},
       "update 1.0.2 from https://dl.example/setup.exe signed SIG", true},
      {"204 drops a remembered error", {no_listener, second.url("/204")}, "no update", true},
      {"the first valid manifest wins", {first.url("/valid"), second.url("/valid")},
       "update 1.0.2 from https://dl.example/setup.exe signed SIG", false},
      {"no endpoints", {}, "error: Updater does not have any endpoints set.", false},
      {"a body longer than a manifest may be", {first.url("/long"), second.url("/404")},
       "error: the response body is longer than 4194304 bytes", true},
      {"a valid manifest after a body too long", {first.url("/long"), second.url("/valid")},
       "update 1.0.2 from https://dl.example/setup.exe signed SIG", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second server is shared by the rows and its record keeps growing, so only the difference
    // across this one check tells whether it was asked.
    const std::size_t second_before = second.requests().size();
    const std::string got =
        outcome(check_for_update(config_with(c.endpoints), windows_identity(), version("1.0.1"), {}));
    // The ellipsis is three bytes in UTF-8, which is why three are cut off before the comparison.
    // "error: Couldn't connect to server…" thus accepts any text that begins with "error: Couldn't
    // connect to server", whatever detail follows.
    if (c.expected.ends_with("…")) {
      EXPECT_TRUE(got.starts_with(c.expected.substr(0, c.expected.size() - 3))) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(second.requests().size() > second_before, c.second_asked);
  }
}

TEST(UpdateCheck, ManifestsVersionsAndPlatforms) {
  struct Case {
    const char* name;
    std::string manifest;
    std::string expected;
    // The default lets a row leave the options out and still be a complete initializer.
    CheckOptions options = {};
  };
  // A flat manifest whose member "extra", read by nothing, nests `levels` arrays.
  const auto nested_manifest = [](const char* version, std::size_t levels) {
    // Two levels give "extra": [[]], which is valid JSON at any depth. With the limit of 256 named
    // in the error text, 255 arrays inside the object still pass and 256 are refused.
    return R"({"version": ")" + std::string(version) +
           R"(", "url": "https://dl.example/f.exe", "signature": "F", "extra": )" +
           std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // The platform always matches here, so the version alone decides the outcome of rows built with
  // this.
  const auto map_manifest = [](const std::string& version) {
    return R"({"version": ")" + version +
           R"(", "platforms": {"windows-x86_64-nsis": {"url": "https://dl.example/n.exe", "signature": "S"}}})";
  };
  // Several rows fix an order of steps. A manifest without a matching platform is an error even at
  // 1.0.0, so the entry is looked up before the versions are compared, and too deep a nesting is
  // likewise reported for a version that is not newer. Build metadata counts: 1.0.1+2 is an update
  // to 1.0.1, although SemVer precedence ignores it. Allowing downgrades accepts 1.0.0 but still
  // not the equal 1.0.1. A "platforms" map is used in preference to a top-level url, while the
  // flat form serves any target.
  Case cases[] = {
      {"same version", map_manifest("1.0.1"), "no update"},
      {"older", map_manifest("1.0.0"), "no update"},
      {"newer", map_manifest("1.0.2"), "update 1.0.2 from https://dl.example/n.exe signed S"},
      {"leading v", map_manifest("v1.0.2"), "update 1.0.2 from https://dl.example/n.exe signed S"},
      {"several leading v", map_manifest("vv1.0.2"), "update 1.0.2 from https://dl.example/n.exe signed S"},
      {"upper-case V", map_manifest("V1.0.2"),
       "error: invalid character in major version number: \"V1\""},
      {"newer pre-release", map_manifest("1.0.2-beta.1"),
       "update 1.0.2-beta.1 from https://dl.example/n.exe signed S"},
      {"pre-release of the running version", map_manifest("1.0.1-beta.1"), "no update"},
      {"build metadata the running version lacks", map_manifest("1.0.1+2"),
       "update 1.0.1+2 from https://dl.example/n.exe signed S"},
      {"downgrade allowed", map_manifest("1.0.0"), "update 1.0.0 from https://dl.example/n.exe signed S",
       CheckOptions{.allow_downgrades = true}},
      {"same version with downgrades allowed", map_manifest("1.0.1"), "no update",
       CheckOptions{.allow_downgrades = true}},
      {"version under \"name\"",
       R"({"name": "1.0.2", "url": "https://dl.example/f.exe", "signature": "F"})",
       "update 1.0.2 from https://dl.example/f.exe signed F"},
      {"no version", R"({"url": "https://dl.example/f.exe", "signature": "F"})",
       "error: missing field `version`"},
      {"version of the wrong type", R"({"version": 102, "url": "u", "signature": "F"})",
       "error: invalid type: integer `102`, expected a string"},
      {"only the second key",
       R"({"version": "1.0.2", "platforms": {"windows-x86_64": {"url": "https://dl.example/w.exe", "signature": "W"}}})",
       "update 1.0.2 from https://dl.example/w.exe signed W"},
      {"first key before second",
       R"({"version": "1.0.2", "platforms": {"windows-x86_64": {"url": "https://dl.example/w.exe", "signature": "W"},
           "windows-x86_64-nsis": {"url": "https://dl.example/n.exe", "signature": "N"}}})",
       "update 1.0.2 from https://dl.example/n.exe signed N"},
      {"another platform only, even when not newer",
       R"({"version": "1.0.0", "platforms": {"darwin-aarch64": {"url": "https://dl.example/d", "signature": "D"}}})",
       "error: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
       "found in the response `platforms` object"},
      {"map wins over a top-level url",
       R"({"version": "1.0.2", "url": "https://dl.example/top.exe", "signature": "T",
           "platforms": {"windows-x86_64": {"url": "https://dl.example/w.exe", "signature": "W"}}})",
       "update 1.0.2 from https://dl.example/w.exe signed W"},
      {"map entry without a signature",
       R"({"version": "1.0.2", "platforms": {"windows-x86_64": {"url": "https://dl.example/w.exe"}}})",
       "error: missing field `signature`"},
      {"flat form", R"({"version": "1.0.2", "url": "https://dl.example/f.exe", "signature": "F"})",
       "update 1.0.2 from https://dl.example/f.exe signed F"},
      {"flat form for any target",
       R"({"version": "1.0.2", "url": "https://dl.example/f.exe", "signature": "F"})",
       "update 1.0.2 from https://dl.example/f.exe signed F", CheckOptions{.target = "win-custom"}},
      {"flat form without signature", R"({"version": "1.0.2", "url": "https://dl.example/f.exe"})",
       "error: the `signature` field was not set on the updater response"},
      {"flat form without url", R"({"version": "1.0.2", "signature": "F"})",
       "error: the `url` field was not set on the updater response"},
      {"flat form with a url that is not one", R"({"version": "1.0.2", "url": "no url", "signature": "F"})",
       "error: Bad scheme"},
      {"date without a time",
       R"({"version": "1.0.2", "pub_date": "2024-05-01", "url": "https://dl.example/f.exe", "signature": "F"})",
       "error: invalid value for `pub_date`: premature end of input: a time is required after the date"},
      {"full date-time with an offset",
       R"({"version": "1.0.2", "pub_date": "2024-05-01T12:30:00+02:00", "url": "https://dl.example/f.exe", "signature": "F"})",
       "update 1.0.2 from https://dl.example/f.exe signed F"},
      {"target entry",
       R"({"version": "1.0.2", "platforms": {"win-custom": {"url": "https://dl.example/c.exe", "signature": "C"},
           "windows-x86_64-nsis": {"url": "https://dl.example/n.exe", "signature": "N"}}})",
       "update 1.0.2 from https://dl.example/c.exe signed C", CheckOptions{.target = "win-custom"}},
      {"target without entry", map_manifest("1.0.2"),
       "error: the platform `win-custom` was not found in the response `platforms` object",
       CheckOptions{.target = "win-custom"}},
      {"not an object", "[1, 2]", "error: invalid type: sequence, expected a map"},
      {"a leap second",
       R"({"version": "1.0.2", "pub_date": "2016-12-31T23:59:60Z", "url": "https://dl.example/f.exe", "signature": "F"})",
       "update 1.0.2 from https://dl.example/f.exe signed F"},
      // The manifest object itself is the first level.
      {"nested as deep as allowed", nested_manifest("1.0.2", kJsonNestingLimit - 1),
       "update 1.0.2 from https://dl.example/f.exe signed F"},
      {"nested one level deeper", nested_manifest("1.0.2", kJsonNestingLimit),
       "error: the manifest is nested deeper than 256 levels"},
      {"nested far deeper, not even newer", nested_manifest("1.0.0", 100'000),
       "error: the manifest is nested deeper than 256 levels"},
  };
  LoopbackServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row registers the same path again, and its expected outcome depends on the new manifest
    // taking the place of the previous row's.
    server.route("/latest.json", json_route(c.manifest));
    EXPECT_EQ(outcome(check_for_update(config_with({server.url("/latest.json")}), windows_identity(),
                                       version("1.0.1"), c.options)),
              c.expected);
  }
}

TEST(UpdateCheck, FillsThePlaceholders) {
  LoopbackServer server;
  const std::string endpoint =
      server.url("/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?t={{target}}&v={{current_version}}");
  // Without a target option {{target}} becomes "windows", not a platform key such as
  // "windows-x86_64-nsis". The running version is 1.0.1+7 for the sake of its plus sign, which
  // must arrive as %2B in both path and query, since many servers read a bare plus in a query as a
  // space. A marker that names no known installer becomes "unknown".
  struct Case {
    PlatformIdentity identity;
    std::optional<std::string> target;
    std::string requested;
  } cases[] = {
      {windows_identity(), std::nullopt, "/windows/x86_64/1.0.1%2B7/nsis?t=windows&v=1.0.1%2B7"},
      {windows_identity(), "win-custom", "/win-custom/x86_64/1.0.1%2B7/nsis?t=win-custom&v=1.0.1%2B7"},
      {PlatformIdentity{"windows", "x86_64", installer_kind_from_marker("____XYZ")}, std::nullopt,
       "/windows/x86_64/1.0.1%2B7/unknown?t=windows&v=1.0.1%2B7"},
  };
  for (const auto& c : cases) {
    const std::size_t before = server.requests().size();
    CheckOptions options;
    options.target = c.target;
    auto r = check_for_update(config_with({endpoint}), c.identity, version("1.0.1+7"), options);
    ASSERT_FALSE(r);  // the server has no such route
    // This must stop the test on failure, because back() on an empty record is undefined. It also
    // shows that the failed check asked exactly once.
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back().target, c.requested);
  }

  // A target that can't stand in an address makes the check fail on the filled-in address itself,
  // with the parser's error in place of an answer from the server.
  CheckOptions spaced;
  spaced.target = "two words";
  auto bad = check_for_update(config_with({endpoint}), windows_identity(), version("1.0.1"), spaced);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "Bad query");  // the space lands in the query
}

TEST(UpdateCheck, SendsItsHeadersAndFollowsRedirects) {
  LoopbackServer server;
  server.route("/latest.json", json_route(kManifest));
  // Ten redirects are the longest chain that may succeed and eleven the shortest that must fail,
  // so the two together fix the limit from both sides.
  const std::string ten = server.redirect_chain("/ten", 10, "/latest.json");
  const std::string eleven = server.redirect_chain("/eleven", 11, "/latest.json");

  CheckOptions options;
  options.headers = {{"X-Token", "abc"}};
  auto found = check_for_update(config_with({server.url(ten)}), windows_identity(), version("1.0.1"), options);
  ASSERT_TRUE(found) << found.error().text;
  ASSERT_TRUE(*found);
  // This is the request after the tenth redirect, so the assertions below also show that the
  // default headers and the caller's own one are still sent at the end of the chain.
  const auto last = server.requests().back();
  EXPECT_EQ(last.path, "/latest.json");
  EXPECT_EQ(last.header("accept"), "application/json");
  // The number after the slash is the running version handed to the check, not the version found
  // in the manifest.
  EXPECT_EQ(last.header("user-agent"), "flipledger-updater/1.0.1");
  EXPECT_EQ(last.header("x-token"), "abc");

  // A header from the caller has to take the place of the default "application/json" rather than
  // go out beside it, hence the count of one as well as the value.
  options.headers = {{"accept", "text/plain"}};
  ASSERT_TRUE(check_for_update(config_with({server.url("/latest.json")}), windows_identity(),
                               version("1.0.1"), options));
  EXPECT_EQ(server.requests().back().headers.count("accept"), 1u);
  EXPECT_EQ(server.requests().back().header("accept"), "text/plain");

  auto too_many = check_for_update(config_with({server.url(eleven)}), windows_identity(), version("1.0.1"), {});
  ASSERT_FALSE(too_many);
  // Only the start is compared, so the text may go on with details such as the limit.
  EXPECT_TRUE(too_many.error().text.starts_with("Number of redirects hit maximum amount")) << too_many.error().text;
}

TEST(UpdateCheck, AsksThroughTheProxyOption) {
  LoopbackServer proxy;
  // A client sends a plain-http request to a proxy with the whole address as its target, so the
  // route is registered under the full URL instead of a path.
  proxy.route("http://updates.invalid/latest.json", json_route(kManifest));
  CheckOptions options;
  options.proxy = proxy.url("");
  // Names under .invalid are reserved never to resolve, so the manifest can only have come through
  // the proxy.
  auto found = check_for_update(config_with({"http://updates.invalid/latest.json"}), windows_identity(),
                                version("1.0.1"), options);
  EXPECT_EQ(outcome(found), "update 1.0.2 from https://dl.example/setup.exe signed SIG");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://updates.invalid/latest.json");
}

// The keys run from the most specific to the general one, and the check takes the first that the
// manifest has. A target replaces them all and leaves no fallback. An installer that isn't
// recognised, as with the marker "NS", drops the specific key and keeps the general one, while
// "xAPP" still counts as an AppImage despite the leading letter.
TEST(UpdateCheck, PlatformKeysFollowTheIdentityAndTarget) {
  struct Case {
    PlatformIdentity identity;
    std::optional<std::string> target;
    std::vector<std::string> keys;
  } cases[] = {
      {windows_identity(), std::nullopt, {"windows-x86_64-nsis", "windows-x86_64"}},
      {windows_identity(), "win-custom", {"win-custom"}},
      {{"windows", "x86_64", installer_kind_from_marker("__MSI")}, std::nullopt,
       {"windows-x86_64-msi", "windows-x86_64"}},
      {{"windows", "x86_64", installer_kind_from_marker("NS")}, std::nullopt, {"windows-x86_64"}},
      {linux_identity(), std::nullopt, {"linux-x86_64-deb", "linux-x86_64"}},
      {{"linux", "x86_64", installer_kind_from_marker("xAPP")}, std::nullopt,
       {"linux-x86_64-appimage", "linux-x86_64"}},
      {{"linux", "x86_64", installer_kind_from_marker("RPM")}, std::nullopt,
       {"linux-x86_64-rpm", "linux-x86_64"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform_keys(c.identity, c.target), c.keys);
}

TEST(UpdateCheck, RejectsBadOptionsBeforeAnyRequest) {
  LoopbackServer server;
  // The route would answer with a valid manifest, so a check that ignored the bad option would
  // succeed and fail the assertions below.
  server.route("/latest.json", json_route(kManifest));
  // A line break ends a header in HTTP/1.1, so "a\nb" can't be sent as one value, and a space
  // can't be part of a header's name.
  struct Case {
    CheckOptions options;
    const char* error;
  } cases[] = {
      {CheckOptions{.headers = {{"Bad Name", "x"}}}, "invalid HTTP header name"},
      {CheckOptions{.headers = {{"X-Ok", "a\nb"}}}, "failed to parse header value"},
      {CheckOptions{.proxy = "not a url"}, "Bad scheme"},
  };
  for (const auto& c : cases) {
    auto r = check_for_update(config_with({server.url("/latest.json")}), windows_identity(),
                              version("1.0.1"), c.options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
  }
  // Looked at once after the loop: a request sent by any of the rows would still be in the record.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace flipledger::update
