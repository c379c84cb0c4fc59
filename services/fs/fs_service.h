#pragma once
// The "fs" service: fs.writeText and fs.readText, run on the worker pool.
//
// fs.writeText: the body is the text's bytes; the headers carry the percent-encoded `path` (and
// `options`, which nothing reads). Only files picked in the Save As dialog may be written.
// fs.readText: the percent-encoded `path` header names the file; the answer is
// {"text": TEXT, "encoding": "utf-8" | "windows-1252"}. Only files picked in the Open dialog may
// be read. Both lists are the PickedFiles shared with the dialog service.

#include <memory>

#include "bridge/service.h"
#include "fs/picked_paths.h"

namespace flipledger::fs {

class FsService : public bridge::Service {
 public:
  explicit FsService(std::shared_ptr<const PickedFiles> picked);

  std::string name() const override { return "fs"; }
  void setup(bridge::HostContext& host) override;
  bool handle(bridge::Invocation call, bridge::Respond respond) override;

 private:
  std::shared_ptr<const PickedFiles> picked_;
  bridge::HostContext* host_ = nullptr;
};

}  // namespace flipledger::fs
