#include "http_fetch.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

namespace flipledger::platform {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Ends the transfer once its owner has given it up; libcurl asks at least once a second, also
// while it waits for a name lookup or a connection.
int on_progress(void* abandoned, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(abandoned)->load() ? 1 : 0;
}

// libcurl's global state must be set up once before any handle exists, on any thread.
void ensure_curl_initialised() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  const OnResponseStart* on_start;
  const OnBodyPiece* on_piece;
  std::optional<std::uint64_t> body_limit;
  HttpResponseHead head;
  std::uint64_t received = 0;
  bool started = false;
  bool stopped = false;   // the caller declined the body
  bool too_long = false;  // the body passed `body_limit`
  std::exception_ptr failure;

  // Returns false when the transfer must end here.
  bool start() {
    started = true;
    if (!(*on_start)(head)) stopped = true;
    return !stopped;
  }
};

// Every response of a redirect chain passes through here; each status line starts a new head,
// so only the final answer's headers remain.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->head = {};
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        status = status * 10 + (line[i] - '0');
      t->head.status = status;
    }
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    t->head.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  return line.size();
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    if (!t->started && !t->start()) return 0;
    t->received += size * count;
    if (t->body_limit && t->received > *t->body_limit) {
      t->too_long = true;
      return 0;
    }
    (*t->on_piece)(std::string_view(data, size * count));
  } catch (...) {
    // Exceptions must not unwind through libcurl; rethrown once the transfer has ended.
    t->failure = std::current_exception();
    return 0;
  }
  return size * count;
}

std::string curl_error_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0' && text != detail) text += std::string(": ") + detail;
  return text;
}

}  // namespace

Result<HttpResponseHead> http_fetch(const std::string& url, const std::string& user_agent,
                                    const HttpOptions& options, const OnResponseStart& on_start,
                                    const OnBodyPiece& on_piece) {
  ensure_curl_initialised();
  EasyHandle easy(curl_easy_init());
  if (!easy) return Error{curl_easy_strerror(CURLE_FAILED_INIT)};
  CURL* h = easy.get();

  HeaderList header_list;
  for (const auto& [name, value] : options.headers) {
    // "Name:" would make libcurl drop the header; "Name;" sends it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (!grown) return Error{curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    (void)header_list.release();
    header_list.reset(grown);
  }

  Transfer transfer{&on_start, &on_piece, options.body_limit, {}, 0, false, false, false, nullptr};
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only web schemes, also for redirect targets: a manifest server cannot send us to file://.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  // An empty proxy text also keeps libcurl from taking one from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, options.proxy ? options.proxy->c_str() : "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.idle_limit.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST,
                   options.accept_invalid_certs || options.accept_invalid_hostnames ? 0L : 2L);
  if (!options.trusted_ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options.trusted_ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (options.abandoned) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.abandoned));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode code = curl_easy_perform(h);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (transfer.stopped) return std::move(transfer.head);
  if (transfer.too_long)
    return Error{"the response body is longer than " + std::to_string(*options.body_limit) + " bytes"};
  if (code != CURLE_OK) return Error{curl_error_text(code, detail)};
  if (!transfer.started) transfer.start();  // an empty body still has a head
  return std::move(transfer.head);
}

}  // namespace flipledger::platform
