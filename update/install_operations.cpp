// updater.install, updater.download and updater.installDownloaded.

#include <new>

#include "bridge/args.h"
#include "bridge/call_task.h"
#include "bridge/resource_table.h"
#include "call_options.h"
#include "update_install.h"
#include "updater_operations.h"

namespace flipledger::update {
namespace {

using bridge::Invocation;
using bridge::Json;
using bridge::Reply;

// Verified installer bytes kept for a later updater.installDownloaded.
struct DownloadedUpdate : bridge::Resource {
  std::shared_ptr<const PendingUpdate> update;
  std::vector<std::uint8_t> bytes;
};

template <class T>
Result<std::shared_ptr<T>> resource_arg(const UpdaterContext& context, const Invocation& call) {
  auto handle = bridge::arg<std::uint32_t>(call, "handle");
  if (!handle) return handle.error();
  auto object = context.host->resources().get_as<T>(*handle);
  if (!object) return Error{bridge::ResourceTable::invalid_id_text(*handle)};
  return object;
}

// What the download half of a call needs: the update, the progress channel, the overrides.
struct DownloadCall {
  std::shared_ptr<const PendingUpdate> update;
  std::shared_ptr<bridge::Channel> channel;
  DownloadOverrides overrides;
};

Result<DownloadCall> read_download_call(const UpdaterContext& context, const Invocation& call) {
  auto on_event = bridge::arg<Json>(call, "onEvent");
  if (!on_event) return on_event.error();
  auto channel = context.host->channel(*on_event);
  if (!channel) return channel.error();
  auto update = resource_arg<PendingUpdate>(context, call);
  if (!update) return update.error();
  auto headers = optional_headers_arg(call, "headers");
  if (!headers) return headers.error();
  auto timeout = optional_timeout_arg(call, "timeout");
  if (!timeout) return timeout.error();
  return DownloadCall{std::move(*update), std::move(*channel),
                      {std::move(*headers), *timeout, &context.closing}};
}

// Runs on a worker: the download with its events on the call's channel, and the check.
// The channel ends with the download: no event follows Finished or a failure.
Result<std::vector<std::uint8_t>> run_download(const DownloadCall& call) {
  Result<std::vector<std::uint8_t>> bytes = Error{};
  try {
    bytes = download_and_verify(*call.update, call.overrides,
                                [&](nlohmann::ordered_json event) { call.channel->send_ordered(event); });
  } catch (const std::bad_alloc&) {
    bytes = Error{"memory allocation failed while downloading the update"};
  }
  call.channel->finish();
  return bytes;
}

// Reads the call's arguments, then on a worker downloads and checks the update and hands the
// verified bytes to `next`; failures up to there answer the call.
template <class Next>
void download_then(std::shared_ptr<const UpdaterContext> context, const Invocation& call,
                   bridge::Respond respond, Next next) {
  auto download = read_download_call(*context, call);
  if (!download) return respond(Reply::error(download.error().text));
  bridge::post_call_task(context->host->network_executor(), std::move(respond),
                         [context, download = std::move(*download),
                          next = std::move(next)](const bridge::Respond& respond) {
    auto bytes = run_download(download);
    if (!bytes) return respond(Reply::error(bytes.error().text));
    next(*context, download.update, std::move(*bytes), respond);
  });
}

// Success ends the process: the call is then never answered. A package install answers its
// failure later, from the thread that waited for the package tool.
void install_or_answer(const UpdaterContext& context, std::shared_ptr<const PendingUpdate> update,
                       std::span<const std::uint8_t> bytes, const bridge::Respond& respond) {
  install_verified(bytes, std::move(update), context.identity, context.installer_platform,
                   [respond](Error error) { respond(Reply::error(std::move(error.text))); });
}

}  // namespace

void install_operation(std::shared_ptr<const UpdaterContext> context, Invocation call,
                       bridge::Respond respond) {
  download_then(std::move(context), call, std::move(respond),
                [](const UpdaterContext& context, const std::shared_ptr<const PendingUpdate>& update,
                   std::vector<std::uint8_t> bytes, const bridge::Respond& respond) {
                  install_or_answer(context, update, bytes, respond);
                });
}

void download_operation(std::shared_ptr<const UpdaterContext> context, Invocation call,
                        bridge::Respond respond) {
  download_then(std::move(context), call, std::move(respond),
                [](const UpdaterContext& context, const std::shared_ptr<const PendingUpdate>& update,
                   std::vector<std::uint8_t> bytes, const bridge::Respond& respond) {
                  auto kept = std::make_shared<DownloadedUpdate>();
                  kept->update = update;
                  kept->bytes = std::move(bytes);
                  respond(Reply::value(context.host->resources().add(std::move(kept))));
                });
}

void install_downloaded_operation(std::shared_ptr<const UpdaterContext> context, Invocation call,
                                  bridge::Respond respond) {
  auto downloaded = resource_arg<DownloadedUpdate>(*context, call);
  if (!downloaded) return respond(Reply::error(downloaded.error().text));
  bridge::post_call_task(context->host->executor(), std::move(respond),
                         [context, downloaded = std::move(*downloaded)](const bridge::Respond& respond) {
    install_or_answer(*context, downloaded->update, downloaded->bytes, respond);
  });
}

}  // namespace flipledger::update
