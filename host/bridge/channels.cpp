/*
 * Turns each message into one script that runs the page's callback, with an index drawn from one
 * counter whichever route is taken. Size decides whether that script holds the message itself or
 * the number under which KeptMessages stores it. The end marker uses the same counter: after
 * messages 0 to 2 it carries index 3.
 */
#include "bridge/channels.h"

#include <charconv>
#include <string_view>

#include "bridge/args.h"
#include "bridge/page_scripts.h"

namespace flipledger::bridge {

std::uint64_t KeptMessages::keep(Reply message) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  messages_.emplace(id, std::move(message));
  return id;
}

std::optional<Reply> KeptMessages::take(std::uint64_t fetch_id) {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(fetch_id);
  if (it == messages_.end()) return std::nullopt;
  // Moved out before the erase destroys the entry; a second take of the same number yields
  // nullopt.
  Reply message = std::move(it->second);
  messages_.erase(it);
  return message;
}

void PageChannel::send(Payload message) {
  const auto index = next_index_++;
  if (auto* bytes = std::get_if<Bytes>(&message)) {
    // 1023 bytes still go by script: as a JSON array of up to three digits each plus commas and
    // brackets, that is at most 4093 characters.
    if (bytes->size() > kScriptBytesLimit) return send_kept(index, Reply::bytes(std::move(*bytes)));
    return send_by_script(index, payload_as_json(message).dump());
  }
  auto& json = std::get<Json>(message);
  // The replace handler keeps invalid UTF-8 from making dump() throw.
  std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() >= kScriptJsonLimit) return send_kept(index, Reply::value(std::move(json)));
  send_by_script(index, text);
}

void PageChannel::send_ordered(const nlohmann::ordered_json& message) {
  const auto index = next_index_++;
  Reply ordered = Reply::ordered(message);
  // Reply::ordered always fills `json_text`, so the dereference is valid.
  if (ordered.json_text->size() >= kScriptJsonLimit) return send_kept(index, std::move(ordered));
  send_by_script(index, *ordered.json_text);
}

void PageChannel::send_by_script(std::uint64_t index, const std::string& json_text) {
  page_.run_script(run_callback_script_text(
      callback_, R"({"index":)" + std::to_string(index) + R"(,"message":)" + json_text + "}"));
}

void PageChannel::send_kept(std::uint64_t index, Reply message) {
  // Stored before the script runs, so the page cannot ask for a number that is not there yet.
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
  // Digits must fill the whole rest: "__CHANNEL__:12x" stops at the x, and 4294967296 overflows 32
  // bits.
  if (ec != std::errc{} || end != last || first == last) return wrong;
  return id;
}

}  // namespace flipledger::bridge
