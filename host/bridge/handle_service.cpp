/*
 * Releases the object named by the call's `handle` argument, answering with an error text when the
 * argument cannot be read or names no object.
 */
#include "bridge/handle_service.h"

#include "bridge/args.h"

namespace flipledger::bridge {

bool HandleService::handle(Invocation call, Respond respond) {
  if (call.operation != "close") return false;
  auto id = arg<std::uint32_t>(call, "handle");
  if (!id) {
    respond(Reply::error(id.error().text));
  } else if (!resources_.close(*id)) {
    respond(Reply::error(ResourceTable::invalid_id_text(*id)));
  } else {
    respond(Reply::value());
  }
  return true;
}

}  // namespace flipledger::bridge
