/*
 * Runs download_and_verify against a loopback server and checks the bytes it returns, its error
 * texts and the events it sends on the way. A test registers routes, builds a PendingUpdate with
 * update_for and passes it to run, which collects an Outcome. Since the number of pieces a body
 * arrives in is not fixed, Outcome::summary folds them into one total that can be compared
 * exactly. The last test calls the length parser and the reason-phrase lookup directly, without a
 * server.
 */
#include "update_install.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "update_fixtures.h"

namespace flipledger::update {
namespace {

using bridge::Json;
using ::flipledger::testing::LoopbackServer;
using ::flipledger::testing::Route;
using fixtures::MinisignKey;
using fixtures::other_key;
using fixtures::right_key;

// Events are kept when the download fails too, so a test can see how far it got.
struct Outcome {
  std::string result;  // "ok N bytes" or the error text
  std::vector<nlohmann::ordered_json> events;  // members in the order they were sent

  // The events with each run of Progress events summed up: "Started(L) Progress=S Finished".
  std::string summary() const {
    std::string text;
    std::size_t pieces = 0, bytes = 0;
    // Writes out the pending run of Progress events and resets both counters. It tests pieces, not
    // bytes, so a run of zero-length pieces would still show as Progress=0.
    auto flush = [&] {
      if (pieces) text += "Progress=" + std::to_string(bytes) + " ";
      pieces = bytes = 0;
    };
    for (const auto& e : events) {
      const std::string name = e.at("event");
      if (name == "Progress") {
        ++pieces;
        bytes += e.at("data").at("chunkLength").get<std::size_t>();
        continue;
      }
      flush();
      // dump() prints the length as JSON, which is how an unknown length comes out as null.
      text += name == "Started" ? "Started(" + e.at("data").at("contentLength").dump() + ") " : name + " ";
    }
    // A run with no event after it, as when a download breaks off, is still pending here.
    flush();
    if (!text.empty()) text.pop_back();
    return text;
  }
};

class Download : public ::testing::Test {
 protected:
  // Signs signed_content, which need not be what the route serves; a route with another body
  // therefore fails verification. The public key stays right_key's whoever signs, so passing
  // other_key gives a valid signature from a key the update does not expect.
  PendingUpdate update_for(const std::string& path, const std::string& signed_content,
                           const MinisignKey* signer = nullptr) {
    PendingUpdate update;
    update.download_url = server_.url(path);
    update.signature = fixtures::base64_encode((signer ? signer : &right_key())->sign(signed_content));
    update.version = "1.0.2";
    update.current_version = "1.0.1";
    update.config.pubkey = right_key().public_key_base64();
    return update;
  }

  Outcome run(const PendingUpdate& update, const DownloadOverrides& overrides = {}) {
    Outcome outcome;
    // The callback writes into the local outcome, so it must not be called after
    // download_and_verify has returned.
    auto bytes = download_and_verify(update, overrides, [&](nlohmann::ordered_json e) { outcome.events.push_back(std::move(e)); });
    outcome.result = bytes ? "ok " + std::to_string(bytes->size()) + " bytes" : bytes.error().text;
    return outcome;
  }

  // The fixture is built anew for each test, so routes and logged requests do not carry over.
  LoopbackServer server_;
};

// Two bytes and 5000 more give the 5002 in the expectations below.
const std::string kInstaller = "MZ" + std::string(5000, 'i');

TEST_F(Download, ReportsProgressAndKeepsTheVerifiedBytes) {
  server_.route("/sized.exe", Route{.body = kInstaller});
  server_.route("/chunked.exe", Route{.body = kInstaller, .chunked = true, .chunk_size = 1000});
  const Outcome sized = run(update_for("/sized.exe", kInstaller));
  EXPECT_EQ(sized.result, "ok 5002 bytes");
  EXPECT_EQ(sized.summary(), "Started(5002) Progress=5002 Finished");
  EXPECT_EQ(sized.events.front().dump(), R"({"event":"Started","data":{"contentLength":5002}})");
  // The size of the first piece is not fixed, so it is read back from the event itself; what this
  // compares is the members and their order.
  EXPECT_EQ(sized.events[1].dump(), R"({"event":"Progress","data":{"chunkLength":)" +
                                        sized.events[1].at("data").at("chunkLength").dump() + "}}");
  EXPECT_EQ(sized.events.back().dump(), R"({"event":"Finished"})");

  // Without a Content-Length the length is null.
  const Outcome chunked = run(update_for("/chunked.exe", kInstaller));
  EXPECT_EQ(chunked.result, "ok 5002 bytes");
  EXPECT_EQ(chunked.summary(), "Started(null) Progress=5002 Finished");
}

TEST_F(Download, LargeBodyArrivesInManyPiecesThatSumToItsSize) {
  std::string large(16 << 20, '\0');
  // The pattern repeats every 251 bytes, which does not line up with power-of-two buffers, so
  // pieces lost or swapped would change the content and fail the signature.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
  large[0] = 'M';
  large[1] = 'Z';
  server_.route("/large.exe", Route{.body = large});
  const Outcome outcome = run(update_for("/large.exe", large));
  EXPECT_EQ(outcome.result, "ok " + std::to_string(large.size()) + " bytes");
  EXPECT_EQ(outcome.summary(), "Started(16777216) Progress=16777216 Finished");
  EXPECT_GT(outcome.events.size(), 100u);  // pieces, not one buffer
}

TEST_F(Download, FailuresAndWhatWasReportedBeforeThem) {
  server_.route("/missing.exe", Route{.status = 404, .body = "<html>Not Found</html>"});
  server_.route("/odd.exe", Route{.status = 599, .body = "odd"});
  server_.route("/empty.exe", Route{.body = ""});
  server_.route("/error-page.exe", Route{.headers = {{"Content-Type", "text/html"}},
                                         .body = "<!DOCTYPE html><html>Try again later</html>"});
  server_.route("/setup.exe", Route{.body = kInstaller});
  server_.route("/slow.exe", Route{.body = kInstaller, .delay = std::chrono::milliseconds(1000)});

  struct Case {
    const char* name;
    PendingUpdate update;
    DownloadOverrides overrides;
    std::string result;
    std::string events;
  };
  // A bad status or a timeout reports no events at all, while a failed verification comes after
  // Finished, because the signature is checked once the whole body is in. The empty body sends
  // Finished alone, without Started. An empty result marks the time-limit case: the server waits
  // 1000 ms and the limit is 200 ms.
  const std::vector<Case> cases = {
      {"404", update_for("/missing.exe", kInstaller), {},
       "`Download request failed with status: 404 Not Found`", ""},
      {"status without a reason phrase", update_for("/odd.exe", kInstaller), {},
       "`Download request failed with status: 599 <unknown status code>`", ""},
      {"empty body", update_for("/empty.exe", kInstaller), {}, "The signature verification failed", "Finished"},
      {"error page with status 200", update_for("/error-page.exe", kInstaller), {},
       "The signature verification failed", "Started(43) Progress=43 Finished"},
      {"another key's signature", update_for("/setup.exe", kInstaller, &other_key()), {},
       "The signature was created with a different key than the one provided",
       "Started(5002) Progress=5002 Finished"},
      {"time limit", update_for("/slow.exe", kInstaller), {.timeout = std::chrono::milliseconds(200)},
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.update, c.overrides);
    // Only the beginning of the timeout text is fixed, so this case is matched by prefix.
    if (c.result.empty()) {
      EXPECT_TRUE(outcome.result.starts_with("Timeout was reached")) << outcome.result;
    } else {
      EXPECT_EQ(outcome.result, c.result);
    }
    EXPECT_EQ(outcome.summary(), c.events);
  }

  PendingUpdate unreachable = update_for("/setup.exe", kInstaller);
  // Only the address changes; the signature and key still match, which leaves the connection as
  // the one cause of failure.
  unreachable.download_url = ::flipledger::testing::unused_loopback_url("/setup.exe");
  EXPECT_TRUE(run(unreachable).result.starts_with("Couldn't connect to server")) << run(unreachable).result;
}

TEST_F(Download, SendsTheUpdatesHeadersOrTheCallsAndAcceptsOctetStreams) {
  server_.route("/setup.exe", Route{.body = kInstaller});
  PendingUpdate update = update_for("/setup.exe", kInstaller);
  update.headers = {{"X-Channel", "stable"}};
  ASSERT_EQ(run(update).result, "ok 5002 bytes");
  // The first call falls back on the update's own headers and the default Accept. This one brings
  // its own list, whose Accept has to win over the default.
  ASSERT_EQ(run(update, {.headers = HttpHeaders{{"Accept", "application/x-msdownload"}, {"X-Other", "1"}}}).result,
            "ok 5002 bytes");

  const auto requests = server_.requests();
  // The calls run one after the other, so index 0 is the first call and index 1 the second.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("x-channel"), "stable");
  EXPECT_TRUE(requests[0].header("user-agent").starts_with("flipledger-updater/"));
  EXPECT_EQ(requests[1].header("accept"), "application/x-msdownload");
  EXPECT_EQ(requests[1].header("x-channel"), "");  // replaced, not added to
  EXPECT_EQ(requests[1].header("x-other"), "1");
}

TEST(DownloadValues, ContentLengthAndReasonPhrases) {
  // 18446744073709551615 is the largest 64-bit value and one more overflows, which counts as
  // unknown rather than wrapping to 0. Signs, spaces and trailing letters are refused as well. The
  // last entry is a superscript one in UTF-8, a digit in Unicode but not in ASCII.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> lengths = {
      {"12", 12}, {"0", 0}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"", std::nullopt}, {"-1", std::nullopt}, {"1 2", std::nullopt}, {"12abc", std::nullopt},
      {"+5", std::nullopt}, {"\xC2\xB9", std::nullopt},
  };
  for (const auto& [value, expected] : lengths)
    EXPECT_EQ(content_length({{"content-length", value}}), expected) << value;
  EXPECT_EQ(content_length({}), std::nullopt);

  EXPECT_EQ(status_reason(404), "Not Found");
  EXPECT_EQ(status_reason(500), "Internal Server Error");
  EXPECT_EQ(status_reason(302), "Found");
  EXPECT_EQ(status_reason(599), "<unknown status code>");
  // 306 lies among the redirect codes, but HTTP leaves it unused, so it has no phrase.
  EXPECT_EQ(status_reason(306), "<unknown status code>");
}

}  // namespace
}  // namespace flipledger::update
