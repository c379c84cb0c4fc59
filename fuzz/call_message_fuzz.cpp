// One message of the web view's native message channel, posted by the top-level page: the
// handler reads the callback numbers, the command, the key, the options and the payload.
// With the right key and both callback numbers, exactly one callback script reaches the page.

#include <cstdint>

#include "bridge/origins.h"
#include "bridge_harness.h"
#include "fuzz_check.h"

using flipledger::fuzz::check;
using flipledger::bridge::Json;

namespace {

bool is_callback_number(const Json& message, const char* field) {
  const auto it = message.find(field);
  return it != message.end() && it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFu;
}

// Whether the handler must answer: both callback numbers, and the right key when the command
// and key fields are there at all (their absence is answered as an error).
bool must_answer(const Json& message) {
  if (!message.is_object() || !is_callback_number(message, "callback") ||
      !is_callback_number(message, "error"))
    return false;
  const auto cmd = message.find("cmd");
  const auto key = message.find("invokeKey");
  if (cmd == message.end() || !cmd->is_string() || key == message.end() || !key->is_string())
    return true;
  return *key == flipledger::fuzz::kCallKey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static flipledger::fuzz::BridgeHarness harness;
  const std::string_view message = flipledger::fuzz::as_text(data, size);
  harness.page.scripts_run = 0;
  harness.handler->handle_message(message, "main", std::string(flipledger::bridge::kPageOrigin));
  check(harness.page.scripts_run <= 1, "a message is answered at most once");
  if (must_answer(Json::parse(message, nullptr, false)))
    check(harness.page.scripts_run == 1, "a message with the right key is answered at once");
  return 0;
}
