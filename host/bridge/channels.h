#pragma once
// Progress streams to the page. Small messages travel inside a script; larger ones are kept
// here until the page fetches them, so big payloads never become script text.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/page_link.h"
#include "bridge/service.h"

namespace flipledger::bridge {

// JSON messages shorter than this many bytes go by script.
inline constexpr std::size_t kScriptJsonLimit = 8192;
// Raw messages of at most this many bytes go by script.
inline constexpr std::size_t kScriptBytesLimit = 1023;

// Messages waiting for the page's `__channel_fetch`, as the fetch's answer. Thread-safe.
class KeptMessages {
 public:
  std::uint64_t keep(Reply message);
  // The kept message, forgotten as it is handed out; nullopt when none has that number.
  std::optional<Reply> take(std::uint64_t fetch_id);

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, Reply> messages_;
  std::uint64_t next_id_ = 0;
};

class PageChannel final : public Channel {
 public:
  PageChannel(std::uint32_t callback, PageLink& page, KeptMessages& kept)
      : callback_(callback), page_(page), kept_(kept) {}

  void send(Payload message) override;
  void send_ordered(const nlohmann::ordered_json& message) override;
  void finish() override;

 private:
  // Delivers a message that goes by script: `json_text` is the message as JSON text.
  void send_by_script(std::uint64_t index, const std::string& json_text);
  void send_kept(std::uint64_t index, Reply message);

  std::uint32_t callback_;
  PageLink& page_;
  KeptMessages& kept_;
  std::atomic<std::uint64_t> next_index_{0};
};

// Reads a channel argument "__CHANNEL__:N".
Result<std::uint32_t> parse_channel_argument(const Json& argument);

}  // namespace flipledger::bridge
