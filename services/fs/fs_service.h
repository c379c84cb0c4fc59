#pragma once
// The "fs" service: fs.writeText only. Writes run on the worker pool.
//
// The body is the text's bytes; the headers carry the percent-encoded `path` (and `options`,
// which nothing reads). Only files in the WritablePaths shared with the dialog service may be
// written.

#include <memory>

#include "bridge/service.h"
#include "fs/writable_paths.h"

namespace flipledger::fs {

class FsService : public bridge::Service {
 public:
  explicit FsService(std::shared_ptr<const WritablePaths> writable);

  std::string name() const override { return "fs"; }
  void setup(bridge::HostContext& host) override;
  bool handle(bridge::Invocation call, bridge::Respond respond) override;

 private:
  std::shared_ptr<const WritablePaths> writable_;
  bridge::HostContext* host_ = nullptr;
};

}  // namespace flipledger::fs
