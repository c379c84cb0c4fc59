#pragma once
// The "dialog" service: dialog.saveFile, dialog.message and dialog.open, shown by a
// DialogPresenter on the main thread. The calling task never blocks a thread while a dialog is
// open: it continues from the presenter's callback.
//
// A file chosen in the Save As dialog is entered in the writable list shared with the fs
// service, and files chosen in the Open dialog in the readable list, before their paths are
// returned to the page.

#include <memory>

#include "bridge/service.h"
#include "platform/dialogs.h"
#include "fs/picked_paths.h"

namespace flipledger::dialog {

class DialogService : public bridge::Service {
 public:
  DialogService(std::shared_ptr<fs::PickedFiles> picked,
                std::shared_ptr<platform::DialogPresenter> presenter);

  std::string name() const override { return "dialog"; }
  // Puts the message box in place of the page's alert and confirm.
  std::string page_script() const override;
  void setup(bridge::HostContext& host) override;
  bool handle(bridge::Invocation call, bridge::Respond respond) override;

 private:
  void save_file(bridge::Invocation call, bridge::Respond respond);
  void open(bridge::Invocation call, bridge::Respond respond);
  void message(bridge::Invocation call, bridge::Respond respond);

  std::shared_ptr<fs::PickedFiles> picked_;
  std::shared_ptr<platform::DialogPresenter> presenter_;
  bridge::HostContext* host_ = nullptr;
};

}  // namespace flipledger::dialog
