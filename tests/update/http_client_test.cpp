/*
 * Drives http_get and http_get_all over real sockets to loopback servers and checks both what the
 * caller gets back and what the server logged. http_get passes the head to one callback, whose
 * answer decides whether the body is wanted, and the body to another in pieces; http_get_all
 * returns head and body together. Tests set up routes, adjust HttpOptions and make the call.
 * Several errors are compared by their beginning only, as the client may add details after it.
 */
#include "http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "wine.h"

namespace flipledger::update {
namespace {

using testing::LoopbackServer;
using testing::Route;

TEST(HttpClient, SendsUserAgentAndGivenHeaders) {
  LoopbackServer server;
  server.route("/a", Route{.status = 200, .headers = {{"X-Reply", "yes"}}, .body = "hello"});
  HttpOptions options;
  options.headers = {{"X-Custom", "value 1"}, {"X-Empty", ""}};

  auto response = http_get_all(server.url("/a"), options);

  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
  // The pointer is checked before the next line follows it. The two lookups spell the name
  // differently, and neither as it was sent, to show that case does not matter.
  ASSERT_NE(find_header(response->headers, "x-reply"), nullptr);
  EXPECT_EQ(*find_header(response->headers, "X-REPLY"), "yes");
  // at(0) throws if the server logged no request, which fails the test instead of reading past the
  // end.
  const auto logged = server.requests().at(0);
  EXPECT_EQ(logged.method, "GET");
  EXPECT_EQ(logged.header("user-agent"), "flipledger-updater/1.0.1");
  EXPECT_EQ(logged.header("x-custom"), "value 1");
}

TEST(HttpClient, StreamsTheBodyAfterTheHead) {
  LoopbackServer server;
  const std::string body(100000, 'x');
  server.route("/chunked", Route{.body = body, .chunked = true, .chunk_size = 7000});
  server.route("/sized", Route{.body = body});

  // The same body goes out in both framings: chunked carries no length, sized announces 100000,
  // and the pieces must add up to the same bytes either way.
  for (const char* path : {"/chunked", "/sized"}) {
    SCOPED_TRACE(path);
    std::vector<std::string> events;
    std::string received;
    auto head = http_get(
        server.url(path), {},
        [&](const HttpResponseHead& h) {
          events.push_back("start " + std::to_string(h.status));
          const std::string* length = find_header(h.headers, "Content-Length");
          events.push_back(length ? "length " + *length : "no length");
          return true;
        },
        [&](std::string_view piece) {
          EXPECT_FALSE(piece.empty());
          // How many pieces arrive depends on the network, so a run of them is noted once. Calling
          // back() relies on the head callback having filled events first; a piece before the head
          // would break that.
          if (events.back() != "piece") events.push_back("piece");
          received.append(piece);
        });
    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(received, body);
    const std::string expected_length =
        std::string(path) == "/sized" ? "length 100000" : "no length";
    EXPECT_EQ(events, (std::vector<std::string>{"start 200", expected_length, "piece"}));
  }
}

TEST(HttpClient, HeadWithoutBodyAndDeclinedBody) {
  LoopbackServer server;
  server.route("/none", Route{.status = 204});
  server.route("/missing", Route{.status = 404, .body = std::string(50000, 'e')});

  int starts = 0;
  // The comma expression counts the call and still accepts a body, so it is the 204 answer, not a
  // refusal, that keeps pieces away.
  auto empty = http_get(
      server.url("/none"), {}, [&](const HttpResponseHead&) { return ++starts, true; },
      [](std::string_view) { ADD_FAILURE() << "no piece expected"; });
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_EQ(empty->status, 204);
  EXPECT_EQ(starts, 1);

  // Declining the body is not an error: the call still succeeds and returns the head, and none of
  // the 50000 bytes may reach the piece callback.
  auto declined = http_get(
      server.url("/missing"), {}, [](const HttpResponseHead&) { return false; },
      [](std::string_view) { ADD_FAILURE() << "the body was declined"; });
  ASSERT_TRUE(declined) << declined.error().text;
  EXPECT_EQ(declined->status, 404);
}

TEST(HttpClient, FollowsTenRedirectsAndFailsOnTheEleventh) {
  LoopbackServer server;
  server.route("/final", Route{.headers = {{"X-Final", "1"}}, .body = "end"});
  // Ten redirects sit exactly on the limit and eleven are one over it, so the pair pins the
  // boundary from both sides.
  const std::string ten = server.redirect_chain("/ten", 10, "/final");
  const std::string eleven = server.redirect_chain("/eleven", 11, "/final");

  auto followed = http_get_all(server.url(ten), {});
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->body, "end");
  EXPECT_NE(find_header(followed->headers, "x-final"), nullptr);
  EXPECT_EQ(find_header(followed->headers, "location"), nullptr);  // only the final answer's

  auto too_many = http_get_all(server.url(eleven), {});
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().text.find("redirects"), std::string::npos) << too_many.error().text;
}

TEST(HttpClient, FailuresCarryTheClientsText) {
  auto refused = http_get_all(testing::unused_loopback_url("/x"), {});
  ASSERT_FALSE(refused);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(refused.error().text.rfind("Couldn't connect to server", 0), 0u) << refused.error().text;

  LoopbackServer server;
  // The answer comes after 1500 ms and the limit is 200 ms, a margin wide enough for a slow
  // machine.
  server.route("/slow", Route{.body = "late", .delay = std::chrono::milliseconds(1500)});
  HttpOptions options;
  options.timeout = std::chrono::milliseconds(200);
  auto late = http_get_all(server.url("/slow"), options);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text.rfind("Timeout was reached", 0), 0u) << late.error().text;

  // A file URL has to be refused by its scheme, whether or not the file exists.
  auto other_scheme = http_get_all("file:///etc/hostname", {});
  ASSERT_FALSE(other_scheme);
  EXPECT_EQ(other_scheme.error().text.rfind("Unsupported protocol", 0), 0u)
      << other_scheme.error().text;
}

TEST(HttpClient, AnAbandonedRequestEndsAtOnceInsteadOfAtItsTimeLimit) {
#ifdef _WIN32
  if (testing::running_under_wine())
    GTEST_SKIP() << "Wine's WinHTTP goes on waiting for the answer when the request is closed from "
                    "another thread (Windows ends the wait)";
#endif
  testing::SilentLoopbackServer server;
  std::atomic<bool> abandoned{false};
  HttpOptions options;
  // With a limit this long, an early end can only come from the abandoned flag.
  options.timeout = std::chrono::minutes(10);  // longer than the test may run
  options.abandoned = &abandoned;

  // The call blocks, so it gets a thread of its own. The future is declared after server,
  // abandoned and options, which the thread uses by reference; its destructor waits for the thread
  // before they go away.
  auto request = std::async(std::launch::async, [&] { return http_get_all(server.url("/latest.json"), options); });
  // A timeout of the wait is the wanted outcome: the request is still running after 300 ms, so its
  // later end is due to the flag and not to an early failure.
  ASSERT_EQ(request.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the request should still be waiting for an answer";
  abandoned = true;
  const auto result = request.get();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text.rfind("Operation was aborted by an application callback", 0), 0u)
      << result.error().text;
}

TEST(HttpClient, WithoutATimeLimitARequestToAServerThatNeverAnswersStillEnds) {
  testing::SilentLoopbackServer server;
  HttpOptions options;  // no time limit on the whole request
  // The idle limit ends a request that receives nothing for a second, with the same error text as
  // the limit on the whole request.
  options.idle_limit = std::chrono::seconds(1);
  const auto result = http_get_all(server.url("/latest.json"), options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text.rfind("Timeout was reached", 0), 0u) << result.error().text;
}

TEST(HttpClient, ABodyLongerThanItsLimitFailsTheRequest) {
  LoopbackServer server;
  server.route("/sized", Route{.body = std::string(100, 'x')});
  // A chunked body announces no length, so going over the limit shows only while its pieces of 7
  // bytes are counted; the sized one states its 100 bytes up front. Both must end in the same
  // error.
  server.route("/chunked", Route{.body = std::string(100, 'x'), .chunked = true, .chunk_size = 7});
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    HttpOptions options;
    // The limit is inclusive: 100 bytes pass at 100 and fail at 99.
    options.body_limit = 100;
    const auto whole = http_get_all(server.url(path), options);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->body.size(), 100u);
    options.body_limit = 99;
    const auto cut = http_get_all(server.url(path), options);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text, "the response body is longer than 99 bytes");
  }
}

// Line breaks are refused because they would start a header of their own. The value with a NUL is
// built with an explicit length of 4, since a plain literal would end before the NUL and pass as
// valid.
TEST(HttpClient, RejectsInvalidHeaders) {
  struct Case {
    HttpHeaders headers;
    const char* error;
  } cases[] = {
      {{{"", "v"}}, "invalid HTTP header name"},
      {{{"Bad Name", "v"}}, "invalid HTTP header name"},
      {{{"Bad:Name", "v"}}, "invalid HTTP header name"},
      {{{"X-Ok", "line\r\nInjected: 1"}}, "failed to parse header value"},
      {{{"X-Ok", std::string("nul\0", 4)}}, "failed to parse header value"},
      {{{"X-Ok", "del\x7f"}}, "failed to parse header value"},
  };
  LoopbackServer server;
  for (const auto& c : cases) {
    HttpOptions options;
    options.headers = c.headers;
    auto r = http_get_all(server.url("/"), options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
  }
  // The log stays empty because the headers are checked before anything is sent.
  EXPECT_TRUE(server.requests().empty());
  // Tabs, bytes above 0x7f and empty values are allowed, and a name may use the punctuation HTTP
  // permits in tokens.
  EXPECT_TRUE(validate_headers({{"X-Ok", "tab\tand \xc3\xa9"}, {"!#$%&'*+-.^_`|~09azAZ", ""}}));
}

TEST(HttpClient, SendsEveryRequestThroughTheGivenProxy) {
  LoopbackServer proxy;
  HttpOptions options;
  options.proxy = proxy.url("");
  // Names under .invalid are reserved and never resolve, so an answer can only have come through
  // the proxy.
  auto r = http_get_all("http://updates.invalid/latest.json?q=1", options);
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy is given the whole URL in the request line, where a server would see just the path and
  // query.
  EXPECT_EQ(proxy.requests()[0].target, "http://updates.invalid/latest.json?q=1");
  EXPECT_EQ(proxy.requests()[0].header("host"), "updates.invalid");
}

class HttpsClient : public ::testing::Test {
 protected:
  // The process id keeps test runs at the same time out of each other's folders. TearDown also
  // runs after a failed assertion, and remove_all accepts a folder that was never made.
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("flipledger-https-" + std::to_string(::getpid()));
  void TearDown() override { std::filesystem::remove_all(folder_); }
};

TEST_F(HttpsClient, ChecksTheChainAndTheHostName) {
#ifdef _WIN32
  GTEST_SKIP() << "no HTTPS loopback server on Windows: cpp-httplib needs OpenSSL, which mingw-w64 lacks here, "
                  "and WinHTTP trusts only the system's certificate store";
#endif
  // Each certificate is also the CA file its client is told to trust. The misnamed server thus
  // passes the chain check and can fail on its host name alone.
  const auto good = testing::make_test_certificate(folder_ / "good");
  const auto other_name = testing::make_test_certificate(folder_ / "other", "DNS:other.test");
  LoopbackServer server(good);
  LoopbackServer misnamed(other_name);
  server.route("/m", Route{.body = "secure"});
  misnamed.route("/m", Route{.body = "secure"});

  // The two switches are tried separately: lifting the host-name check must not lift the chain
  // check, as the fourth case shows with an unknown certificate.
  struct Case {
    const char* name;
    const LoopbackServer* server;
    std::string ca_file;
    bool invalid_certs, invalid_hostnames, ok;
  } cases[] = {
      {"trusted", &server, good.certificate.string(), false, false, true},
      {"system store does not know it", &server, "", false, false, false},
      {"invalid certificates accepted", &server, "", true, false, true},
      {"host names alone do not lift the chain check", &server, "", false, true, false},
      {"host name mismatch", &misnamed, other_name.certificate.string(), false, false, false},
      {"host name mismatch accepted", &misnamed, other_name.certificate.string(), false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpOptions options;
    options.trusted_ca_file = c.ca_file;
    options.accept_invalid_certs = c.invalid_certs;
    options.accept_invalid_hostnames = c.invalid_hostnames;
    auto r = http_get_all(c.server->url("/m"), options);
    EXPECT_EQ(r.ok(), c.ok) << (r ? "" : r.error().text);
    if (r) {
      EXPECT_EQ(r->body, "secure");
    }
  }
}

}  // namespace
}  // namespace flipledger::update
