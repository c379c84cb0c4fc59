/*
 * Fetches one URL with a blocking WinHTTP GET and hands the answer to the caller's callbacks, the
 * head first and then the body piece by piece. Session, connection and request are opened in that
 * order, each from the one before. The request handle is shared with a watch thread, which may
 * close it to break off a waiting call, so every way out stops the watch first and closes the
 * handle only if the watch has not. WinHTTP's failures come back as an Error built from the
 * calling thread's last error code.
 */
#include "http_fetch.h"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace flipledger::platform {
namespace {

std::wstring http_wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string http_utf8(const std::wstring& text) {
  const std::u8string u = std::filesystem::path(text).u8string();
  return {u.begin(), u.end()};
}

// The texts the Linux build's client gives for the failures both clients know, so that a
// failure reads the same on every system; none for the others.
const char* common_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT: return "Couldn't connect to server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "Couldn't resolve host name";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "Number of redirects hit maximum amount";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "Unsupported protocol";
    case ERROR_WINHTTP_TIMEOUT:
    case 10060:  // WSAETIMEDOUT, the socket's own, which some WinHTTP implementations pass on
      return "Timeout was reached";
    default: return nullptr;
  }
}

// The common text, else WinHTTP's own message for its codes (12001 and up) and the system's for
// the others; with the code.
std::string error_text(DWORD code) {
  // With the code kept, 12002 reads "Timeout was reached (os error 12002)" and 10060 the same with
  // its own number.
  if (const char* common = common_text(code)) return std::string(common) + " (os error " + std::to_string(code) + ")";
  wchar_t* message = nullptr;
  // With both sources given, the module's message table is searched before the system's. The text
  // is allocated by the call, hence the LocalFree below.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(message, length) : L"";
  if (message) LocalFree(message);
  // The message's line end and full stop go, so that the code can follow in the same sentence:
  // "Failed.\r\n" becomes "Failed (os error N)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) text = L"WinHTTP request failed";
  return http_utf8(text) + " (os error " + std::to_string(code) + ")";
}

// Call it straight after the failed call: another system call in between may overwrite the
// thread's last error.
Error winhttp_failure() { return Error{error_text(GetLastError())}; }

struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Ends a request from the side when its time is up or its owner gave it up: closing the
// request's handle makes the call waiting on it return at once.
class RequestWatch {
 public:
  RequestWatch(HINTERNET request, std::optional<std::chrono::milliseconds> limit, const std::atomic<bool>* abandoned)
      : request_(request) {
    // With neither a limit nor a flag no thread is started, and finish() then returns false.
    if (!limit && !abandoned) return;
    // Without a limit the deadline is the clock's largest time, so only the flag can end the
    // request.
    const auto deadline = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
    thread_ = std::thread([this, deadline, abandoned] {
      std::unique_lock lock(mutex_);
      while (!done_) {
        // Nobody signals a change of the flag, so it is polled about every 100 ms, and the
        // deadline is noticed at the same pace: a limit of 250 ms is seen at the check near 300
        // ms.
        if (std::chrono::steady_clock::now() >= deadline || (abandoned && abandoned->load())) {
          // When the flag is set and the deadline has passed as well, the timeout is what gets
          // reported.
          timed_out_ = std::chrono::steady_clock::now() >= deadline;
          ended_ = true;
          WinHttpCloseHandle(request_);
          return;
        }
        // The wait lets go of the mutex, so finish() can set done_ meanwhile. A spurious wake-up
        // only runs the checks again.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
      }
    });
  }
  ~RequestWatch() { finish(); }
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  // Stops watching; true when the watch ended the request (the handle is then closed).
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, which the thread holds while it checks and closes: either the thread
      // sees done_ and leaves the handle open, or it has closed it already.
      done_ = true;
    }
    changed_.notify_all();
    // After the join nothing else touches ended_ and timed_out_, so both are read without the
    // lock. A second call, such as the destructor's, finds nothing to join and gives the same
    // answer.
    if (thread_.joinable()) thread_.join();
    return ended_;
  }
  // Meaningful only after finish() has joined the thread.
  bool timed_out() const { return timed_out_; }

 private:
  HINTERNET request_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool ended_ = false;
  bool timed_out_ = false;
  std::thread thread_;
};

HttpHeaders parse_headers(const std::wstring& raw) {
  HttpHeaders headers;
  const std::string text = http_utf8(raw);
  std::size_t start = text.find("\r\n");  // past the status line
  // `start` is the line end before the line being read. In "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" the
  // first round reads "A: b", the second an empty line without a colon, which is skipped, and then
  // nothing is left.
  while (start != std::string::npos && start + 2 < text.size()) {
    const std::size_t end = text.find("\r\n", start + 2);
    const std::string line = text.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
    // Only the first colon splits, so a value may hold more of them, as a URL does. A line with no
    // colon or no name before it is dropped.
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      std::size_t value_at = colon + 1;
      while (value_at < line.size() && (line[value_at] == ' ' || line[value_at] == '\t')) ++value_at;
      std::size_t value_end = line.size();
      while (value_end > value_at && (line[value_end - 1] == ' ' || line[value_end - 1] == '\t')) --value_end;
      headers.emplace_back(line.substr(0, colon), line.substr(value_at, value_end - value_at));
    }
    start = end;
  }
  return headers;
}

Result<HttpResponseHead> read_head(HINTERNET request) {
  HttpResponseHead head;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return winhttp_failure();
  head.status = static_cast<long>(status);
  size = 0;
  // Called without a buffer only to learn the size in bytes. It is expected to fail with
  // ERROR_INSUFFICIENT_BUFFER; any other outcome leaves the header list empty and still returns
  // the status.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
      return winhttp_failure();
    // On success `size` no longer counts the terminating null, so this cuts off the spare
    // characters.
    raw.resize(size / sizeof(wchar_t));
    head.headers = parse_headers(raw);
  }
  return head;
}

// The proxy as WinHTTP names one: "host:port", for every scheme.
std::wstring proxy_name(const std::string& proxy) {
  const std::size_t scheme_end = proxy.find("://");
  std::string rest = scheme_end == std::string::npos ? proxy : proxy.substr(scheme_end + 3);
  return http_wide(rest.substr(0, rest.find('/')));
}

}  // namespace

Result<HttpResponseHead> http_fetch(const std::string& url, const std::string& user_agent, const HttpOptions& options,
                                    const OnResponseStart& on_start, const OnBodyPiece& on_piece) {
  // Refused before anything is opened, so a caller does not believe the setting took effect.
  if (!options.trusted_ca_file.empty())
    return Error{"a trusted certificate file is not supported by the system's HTTP client"};
  const std::wstring wide_url = http_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 asks for pointers into wide_url instead of copies. They are not
  // null-terminated, so the strings below are built with their lengths, and wide_url must outlive
  // them.
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return winhttp_failure();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return Error{"Unsupported protocol"};
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // The check's proxy when it gives one; else the system's proxy settings.
  Internet session;
  if (options.proxy) {
    const std::wstring name = proxy_name(*options.proxy);
    session.reset(WinHttpOpen(http_wide(user_agent).c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                              WINHTTP_NO_PROXY_BYPASS, 0));
  } else {
    session.reset(WinHttpOpen(http_wide(user_agent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)  // before Windows 8.1
      session.reset(WinHttpOpen(http_wide(user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return winhttp_failure();
  const int connect_ms = static_cast<int>(options.connect_limit.count());
  const int idle_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(options.idle_limit).count());
  // The order is resolve, connect, send, receive: looking up the name and connecting each get the
  // full connect limit, sending and receiving each the idle limit.
  WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, idle_ms, idle_ms);
  // The wait for the answer's head has a limit of its own (90 s unless set).
  DWORD head_ms = static_cast<DWORD>(idle_ms);
  WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
  DWORD redirects = 10;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

  // The scheme's own port is left to WinHTTP, so that it is not written out in the request's
  // target through a proxy (some implementations do).
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const INTERNET_PORT port = parts.nPort == (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT)
                                 ? INTERNET_DEFAULT_PORT
                                 : parts.nPort;
  Internet connection(WinHttpConnect(session.get(), host.c_str(), port, 0));
  if (!connection) return winhttp_failure();
  // Kept as a raw handle, not an Internet, because the watch may close it first and an owner here
  // would close it a second time.
  HINTERNET request = WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) return winhttp_failure();
  // From here on, every return goes through close_request or failure. The limit counts from this
  // point and covers sending, the head and the whole body, the callbacks' time included.
  RequestWatch watch(request, options.timeout, options.abandoned);
  // Closed here unless the watch closed it.
  const auto close_request = [&] {
    if (!watch.finish()) WinHttpCloseHandle(request);
  };
  const auto failure = [&](DWORD code) -> Error {
    // The code was read by the caller before this, since stopping the watch may change the last
    // error. When the watch ended the request, that code only tells of the closed handle, so the
    // watch's reason is given instead.
    const bool ended = watch.finish();
    if (!ended) WinHttpCloseHandle(request);
    if (ended && watch.timed_out()) return Error{"Timeout was reached"};
    if (ended) return Error{"Operation was aborted by an application callback"};  // as the Linux build says
    return Error{error_text(code)};
  };

  DWORD security = 0;
  // Accepting invalid certificates includes accepting a wrong host name, so the second option
  // matters only when the first is off. The flags must be set before the request is sent.
  if (options.accept_invalid_certs)
    security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
               SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  else if (options.accept_invalid_hostnames)
    security = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  if (security != 0) WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);

  std::wstring header_lines;
  // Each header becomes one "Name: value\r\n" line.
  for (const auto& [name, value] : options.headers) header_lines += http_wide(name) + L": " + http_wide(value) + L"\r\n";
  if (!WinHttpSendRequest(request, header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
                          static_cast<DWORD>(header_lines.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request, nullptr))
    return failure(GetLastError());

  auto head = read_head(request);
  if (!head) {
    close_request();
    return head.error();
  }
  // The callbacks may throw; the handle has no owner to close it, so it is closed before the
  // exception goes on.
  try {
    // A false answer means the body is not wanted: the fetch stops here and still succeeds with
    // the head.
    if (!on_start(*head)) {
      close_request();
      return std::move(*head);
    }
    std::vector<char> buffer(1 << 16);
    for (std::uint64_t received = 0;;) {
      DWORD read = 0;
      if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read))
        return failure(GetLastError());
      // A successful read of no bytes marks the end of the body.
      if (read == 0) break;
      received += read;
      // Checked before the piece is handed over. With a limit of 100 and two pieces of 60, the
      // first is delivered and the second fails the fetch at 120; a body of exactly 100 passes.
      if (options.body_limit && received > *options.body_limit) {
        close_request();
        return Error{"the response body is longer than " + std::to_string(*options.body_limit) + " bytes"};
      }
      // The view points into the buffer that the next read overwrites, so the callback must copy
      // what it wants to keep.
      on_piece(std::string_view(buffer.data(), read));
    }
  } catch (...) {
    close_request();
    throw;
  }
  // A limit that runs out after the last read does not spoil the result: the watch's answer only
  // decides who closes the handle.
  close_request();
  return std::move(*head);
}

}  // namespace flipledger::platform
