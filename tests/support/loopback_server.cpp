/*
 * Runs an httplib server on a background thread of the test process, answering GET requests from a
 * table of fixed routes. Both constructors end in start(), which installs one catch-all handler,
 * binds a port and returns only once the server is running. The handler runs on httplib's threads
 * while tests call route() and requests(), so the route table and the request log share one mutex.
 * The rest works on raw sockets: a bound port is either closed again to get an unused URL, or left
 * listening without any accept.
 */
#include "loopback_server.h"

#include <httplib.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace flipledger::testing {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using AddressLength = int;
void close_socket(Socket s) { ::closesocket(s); }
bool valid_socket(Socket s) { return s != INVALID_SOCKET; }
#else
using Socket = int;
using AddressLength = socklen_t;
void close_socket(Socket s) { ::close(s); }
bool valid_socket(Socket s) { return s >= 0; }
#endif

// Folds only ASCII A-Z, so the result does not depend on the locale.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

}  // namespace

// An absent header and one with an empty value both give ""; look in `headers` itself to tell them
// apart.
std::string LoggedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

TlsFiles make_test_certificate(const std::filesystem::path& folder, const std::string& alt_names) {
  std::filesystem::create_directories(folder);
  TlsFiles files{folder / "cert.pem", folder / "key.pem"};
  // -nodes leaves the key without a passphrase, so the server can load it unattended.
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=" + alt_names + " -keyout '" +
      files.private_key.string() + "' -out '" + files.certificate.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
  return files;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {
  start();
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
LoopbackServer::LoopbackServer(const TlsFiles& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.private_key.c_str())),
      scheme_("https") {
  // httplib reports an unusable certificate or key through is_valid(), so it has to be checked
  // before the thread starts.
  if (!server_->is_valid()) throw std::runtime_error("the test certificate was not accepted");
  start();
}
#else
LoopbackServer::LoopbackServer(const TlsFiles&) {
  throw std::runtime_error("this build's loopback server speaks plain HTTP only (no OpenSSL here)");
}
#endif

// stop() makes listen_after_bind() return, which lets the join finish. The join must come before
// the members go, because the handler uses the mutex, routes and log.
LoopbackServer::~LoopbackServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Route answer;
    bool found = false;
    {
      // The route is copied out under the lock, so the delay and the reply below run without it
      // and a slow route does not block other requests or route(). Logging comes before the lookup
      // and the delay: requests answered 404 are logged too, and a delayed one is visible while it
      // still waits.
      std::lock_guard lock(mutex_);
      LoggedRequest logged{req.method, req.path, req.target, {}};
      for (const auto& [name, value] : req.headers) logged.headers.emplace(lower(name), value);
      log_.push_back(std::move(logged));
      auto it = routes_.find(req.path);
      if (it != routes_.end()) {
        answer = it->second;
        found = true;
      }
    }
    if (!found) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    std::string content_type = "application/octet-stream";
    for (const auto& [name, value] : answer.headers) {
      // The content type is held back because the calls that set the body take it as an argument
      // and set that header themselves.
      if (lower(name) == "content-type") content_type = value;
      else res.set_header(name.c_str(), value.c_str());
    }
    if (answer.chunked) {
      // The provider runs after this handler has returned, so it shares ownership of the body.
      auto body = std::make_shared<std::string>(std::move(answer.body));
      // A chunk size of 0 would send nothing and never advance the offset, hence at least 1. With
      // 2500 bytes and a step of 1024, the writes are 1024, 1024 and 452 bytes, and the call at
      // offset 2500 ends the body.
      const std::size_t step = std::max<std::size_t>(answer.chunk_size, 1);
      res.set_chunked_content_provider(
          content_type, [body, step](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size()) {
              sink.write(body->data() + offset, std::min(step, body->size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
    } else if (!answer.body.empty() || answer.status != 204) {
      // Skipped only for a 204 with no body; an empty 200 still gets its content type.
      res.set_content(answer.body, content_type.c_str());
    }
  });
  // Binding happens before the thread starts, so port_ is set before any URL is built and a failed
  // bind throws here in the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the loopback server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::route(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  // Setting a path again replaces its earlier route.
  routes_[path] = std::move(route);
}

std::string LoopbackServer::redirect_chain(const std::string& path, int count,
                                           const std::string& final_path) {
  for (int i = 0; i < count; ++i) {
    // For "/r" and a count of 3: /r/0 leads to /r/1, /r/1 to /r/2, and /r/2 to final_path.
    // final_path gets no route here, and a count of 0 adds none and returns it directly.
    const std::string next = i + 1 < count ? path + "/" + std::to_string(i + 1) : final_path;
    route(path + "/" + std::to_string(i), Route{.status = 302, .headers = {{"Location", next}}, .body = "moved"});
  }
  return count > 0 ? path + "/0" : final_path;
}

std::string LoopbackServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackServer::localhost_url(const std::string& path) const {
  return scheme_ + "://localhost:" + std::to_string(port_) + path;
}

std::vector<LoggedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so later requests do not change what the caller holds.
  return log_;
}

namespace {

// A TCP socket bound to a free loopback port; returns the socket and the port.
std::pair<Socket, int> bound_loopback_socket() {
  const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (!valid_socket(fd)) throw std::runtime_error("socket");
  // The zeroed address leaves the port at 0, which asks the system for a free one; getsockname()
  // then reads back which it chose. The caller owns the returned socket and must close it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  AddressLength length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close_socket(fd);
    throw std::runtime_error("bind");
  }
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

std::string unused_loopback_url(const std::string& path) {
  const auto [fd, port] = bound_loopback_socket();
  close_socket(fd);
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

SilentLoopbackServer::SilentLoopbackServer() {
  const auto [fd, port] = bound_loopback_socket();
  fd_ = static_cast<std::intptr_t>(fd);
  port_ = port;
  // Nothing ever calls accept(): the system completes connections into the backlog, and they stay
  // there unanswered.
  if (::listen(fd, 16) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    close_socket(fd);
    throw std::runtime_error("listen");
  }
}

SilentLoopbackServer::~SilentLoopbackServer() { close_socket(static_cast<Socket>(fd_)); }

std::string SilentLoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace flipledger::testing
