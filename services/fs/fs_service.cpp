/*
 * Runs the two text-file operations on the host's executor and replies from there. For a write,
 * the worker extracts bytes from the body and passes them with the path header to write_text; for
 * a read, it passes the header to read_text and answers with the text and its encoding. Both
 * consult the shared PickedFiles, each its own list.
 */
#include "fs/fs_service.h"

#include "bridge/call_task.h"
#include "fs/text_reader.h"
#include "fs/text_writer.h"

namespace flipledger::fs {
namespace {

// The body as bytes. The message fallback carries raw bytes as a JSON array of numbers.
Result<bridge::Bytes> body_bytes(const bridge::Payload& body) {
  if (const auto* bytes = std::get_if<bridge::Bytes>(&body)) return *bytes;
  const auto& json = std::get<bridge::Json>(body);
  bridge::Bytes out;
  if (json.is_array()) {
    out.reserve(json.size());
    for (const auto& v : json) {
      // A bad element stops the copy, leaving `out` shorter than `json` for the size test below to
      // reject: [72, 256] yields one byte of two. An empty array passes as empty content.
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) break;
      out.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
    }
    if (out.size() == json.size()) return out;
  }
  return Error{"invalid args `data` for command `fs.writeText`: expected the text's bytes"};
}

std::optional<std::string> header(const bridge::Invocation& call, const std::string& name) {
  auto it = call.headers.find(name);
  if (it == call.headers.end()) return std::nullopt;
  return it->second;
}

}  // namespace

FsService::FsService(std::shared_ptr<const PickedFiles> picked) : picked_(std::move(picked)) {}

// Must run before handle, which dereferences host_; the pointer is not owned.
void FsService::setup(bridge::HostContext& host) { host_ = &host; }

bool FsService::handle(bridge::Invocation call, bridge::Respond respond) {
  if (call.operation == "writeText") {
    // The task holds its own share of the picked lists and the moved call, so it needs nothing
    // from this object later.
    bridge::post_call_task(host_->executor(), std::move(respond),
                           [picked = picked_,
                            call = std::move(call)](const bridge::Respond& respond) {
      auto bytes = body_bytes(call.args);
      if (!bytes) return respond(bridge::Reply::error(bytes.error().text));
      const auto written = write_text(picked->writable, header(call, "path"), *bytes);
      respond(written ? bridge::Reply::value() : bridge::Reply::error(written.error().text));
    });
    return true;
  }
  if (call.operation == "readText") {
    bridge::post_call_task(host_->executor(), std::move(respond),
                           [picked = picked_,
                            call = std::move(call)](const bridge::Respond& respond) {
      auto read = read_text(picked->readable, header(call, "path"));
      if (!read) return respond(bridge::Reply::error(read.error().text));
      respond(bridge::Reply::value(
          bridge::Json{{"text", std::move(read->text)}, {"encoding", std::move(read->encoding)}}));
    });
    return true;
  }
  return false;
}

}  // namespace flipledger::fs
