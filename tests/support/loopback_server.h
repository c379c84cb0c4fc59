#pragma once
// A real HTTP(S) server on 127.0.0.1 with an ephemeral port, run inside a test process.
// Routes are fixed answers keyed by path; every request is logged.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace flipledger::testing {

struct Route {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent with chunked transfer encoding (no Content-Length), `chunk_size` bytes per chunk.
  bool chunked = false;
  std::size_t chunk_size = 1024;
  // Waits this long before answering (for time-limit tests).
  std::chrono::milliseconds delay{0};
};

struct LoggedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query exactly as the client sent them
  std::multimap<std::string, std::string> headers;  // names lower-case

  // The first value of a header (name lower-case), or "" when absent.
  std::string header(const std::string& lower_name) const;
};

// A self-signed certificate made with the openssl command line, valid for the given
// subject alternative names.
struct TlsFiles {
  std::filesystem::path certificate;  // PEM; also the CA file that trusts it
  std::filesystem::path private_key;
};
TlsFiles make_test_certificate(const std::filesystem::path& folder,
                               const std::string& alt_names = "DNS:localhost,IP:127.0.0.1");

class LoopbackServer {
 public:
  LoopbackServer();                      // plain HTTP
  explicit LoopbackServer(const TlsFiles& tls);  // HTTPS
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Answers GET `path` (without query) with `route`. Unknown paths answer 404.
  void route(const std::string& path, Route route);
  // `count` redirects in a row (302): path + "/0" -> path + "/1" -> ... -> `final_path`.
  // Returns the first path of the chain.
  std::string redirect_chain(const std::string& path, int count, const std::string& final_path);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https for a TLS server).
  std::string url(const std::string& path) const;
  // Same with "localhost" as the host name.
  std::string localhost_url(const std::string& path) const;

  std::vector<LoggedRequest> requests() const;

 private:
  void start();

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<LoggedRequest> log_;
};

// A loopback URL on which nothing listens (a port just bound and released).
std::string unused_loopback_url(const std::string& path);

// A loopback port whose connections the kernel completes but nobody ever answers: a request
// to it waits until it is given up.
class SilentLoopbackServer {
 public:
  SilentLoopbackServer();
  ~SilentLoopbackServer();
  SilentLoopbackServer(const SilentLoopbackServer&) = delete;
  SilentLoopbackServer& operator=(const SilentLoopbackServer&) = delete;
  std::string url(const std::string& path) const;

 private:
  std::intptr_t fd_;  // a descriptor, or a SOCKET on Windows
  int port_;
};

}  // namespace flipledger::testing
