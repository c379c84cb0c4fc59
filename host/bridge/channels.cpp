#include "bridge/channels.h"

#include <charconv>
#include <string_view>

#include "bridge/args.h"
#include "bridge/page_scripts.h"

namespace flipledger::bridge {

std::uint64_t KeptMessages::keep(Payload message) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  messages_.emplace(id, std::move(message));
  return id;
}

std::optional<Payload> KeptMessages::take(std::uint64_t fetch_id) {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(fetch_id);
  if (it == messages_.end()) return std::nullopt;
  Payload message = std::move(it->second);
  messages_.erase(it);
  return message;
}

void PageChannel::send(Payload message) {
  const auto index = next_index_++;
  bool small;
  Json as_json;
  if (const auto* bytes = std::get_if<Bytes>(&message)) {
    small = bytes->size() <= kScriptBytesLimit;
    if (small) as_json = payload_as_json(message);
  } else {
    as_json = std::move(std::get<Json>(message));
    small = as_json.dump(-1, ' ', false, Json::error_handler_t::replace).size() < kScriptJsonLimit;
    if (!small) message = std::move(as_json);
  }
  if (small) {
    page_.run_script(run_callback_script(callback_, {{"message", std::move(as_json)}, {"index", index}}));
    return;
  }
  const auto fetch_id = kept_.keep(std::move(message));
  page_.run_script(run_callback_script(callback_, {{"index", index}, {"fetchId", fetch_id}}));
}

void PageChannel::finish() {
  page_.run_script(run_callback_script(callback_, {{"end", true}, {"index", next_index_++}}));
}

Result<std::uint32_t> parse_channel_argument(const Json& argument) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  const Error wrong{"invalid value: " + describe_json(argument) +
                    ", expected a channel reference `__CHANNEL__:ID`"};
  if (!argument.is_string()) return type_error(argument, "a channel reference `__CHANNEL__:ID`");
  const auto& text = argument.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(kPrefix)) return wrong;
  std::uint32_t id = 0;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc{} || end != last || first == last) return wrong;
  return id;
}

}  // namespace flipledger::bridge
