/*
 * Answers the page's request to look for an update. Arguments are read on the calling thread, so a
 * bad one is answered without starting any network work. The check then runs on the network
 * executor and ends in an error, in null when there is no update, or in a description with a
 * handle to the stored update.
 */
#include "updater_operations.h"

#include "bridge/args.h"
#include "bridge/call_task.h"
#include "bridge/resource_table.h"
#include "call_options.h"
#include "pending_update.h"

namespace flipledger::update {

namespace {

using bridge::Invocation;
using bridge::Json;
using bridge::Reply;

// Stops at the first argument that cannot be read and returns its error.
Result<CheckOptions> read_check_options(const Invocation& call) {
  CheckOptions options;
  auto headers = optional_headers_arg(call, "headers");
  if (!headers) return headers.error();
  options.headers = headers->value_or(HttpHeaders{});
  auto timeout = optional_timeout_arg(call, "timeout");
  if (!timeout) return timeout.error();
  options.timeout = *timeout;
  auto proxy = bridge::optional_arg<std::string>(call, "proxy");
  if (!proxy) return proxy.error();
  options.proxy = std::move(*proxy);
  auto target = bridge::optional_arg<std::string>(call, "target");
  if (!target) return target.error();
  options.target = std::move(*target);
  auto allow_downgrades = bridge::optional_arg<bool>(call, "allowDowngrades");
  if (!allow_downgrades) return allow_downgrades.error();
  options.allow_downgrades = allow_downgrades->value_or(false);
  return options;
}

// Copies what the later steps need, so the stored update does not depend on the options or the
// check result, which end with the task.
std::shared_ptr<PendingUpdate> make_pending_update(const UpdaterContext& context,
                                                   const CheckOptions& options,
                                                   const UpdateFound& found) {
  auto pending = std::make_shared<PendingUpdate>();
  pending->download_url = found.entry.url;
  pending->signature = found.entry.signature;
  pending->version = found.manifest.version.to_string();
  pending->current_version = context.running_version.to_string();
  pending->headers = options.headers;
  pending->proxy = options.proxy;
  pending->config = context.config;
  pending->process_args = context.process_args;
  pending->allow_downgrades = options.allow_downgrades;
  // The link is held weakly, so a stored update does not keep the host alive; once the host is
  // gone, the cleanup returns false.
  pending->pre_exit_cleanup = [link = std::weak_ptr<HostLink>(context.host_link)] {
    const auto host = link.lock();
    return host && host->pre_exit_cleanup();
  };
  return pending;
}

}  // namespace

// Takes the result by value because the raw manifest is moved into the reply. A missing date or
// body becomes null, so the keys are present either way.
nlohmann::ordered_json check_reply(std::uint32_t handle, const SemVer& running,
                                   UpdateFound found) {
  UpdateManifest& m = found.manifest;
  nlohmann::ordered_json reply;
  reply["handle"] = handle;
  reply["currentVersion"] = running.to_string();
  reply["version"] = m.version.to_string();
  reply["date"] = m.pub_date ? nlohmann::ordered_json(format_rfc3339(*m.pub_date)) : nullptr;
  reply["body"] = m.notes ? nlohmann::ordered_json(*m.notes) : nullptr;
  reply["rawJson"] = std::move(m.raw);
  return reply;
}

void check_operation(std::shared_ptr<const UpdaterContext> context, Invocation call,
                     bridge::Respond respond) {
  auto options = read_check_options(call);
  if (!options) return respond(Reply::error(options.error().text));
  // Points into the context, which the task below also captures, so the flag lives as long as the
  // check that reads it.
  options->abandoned = &context->closing;
  bridge::post_call_task(context->host->network_executor(), std::move(respond),
                         [context, options = std::move(*options)](const bridge::Respond& respond) {
    auto found = check_for_update(context->config, context->identity, context->running_version, options);
    if (!found) return respond(Reply::error(found.error().text));
    if (!*found) return respond(Reply::value(nullptr));
    // The update is stored before the reply is built, because building the reply moves the result
    // away.
    const std::uint32_t handle =
        context->host->resources().add(make_pending_update(*context, options, **found));
    respond(Reply::ordered(check_reply(handle, context->running_version, std::move(**found))));
  });
}

}  // namespace flipledger::update
