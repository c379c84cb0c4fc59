#pragma once
// The native dialogs on Windows: the common item Save and Open dialogs and task dialogs for
// message boxes. Each runs its modal loop on a thread of its own (COM as a single-threaded
// apartment there), so the owner window keeps painting while it is open.

#include <functional>
#include <string>

#include "platform/dialogs.h"

namespace flipledger::platform {

class WinDialogPresenter : public DialogPresenter {
 public:
  // `owner` gives the window (an HWND) the dialogs are modal to. It is asked each time a dialog
  // opens, since the services (and so this presenter) exist before the window; nullptr shows a
  // free dialog.
  explicit WinDialogPresenter(std::function<void*()> owner);

  // The dialog appends the default extension itself and asks before an existing file is
  // replaced (its default options).
  void show_save(SaveRequest request,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  void show_open(OpenRequest request,
                 std::function<void(std::vector<std::filesystem::path>)> done) override;
  void show_message(MessageRequest request, std::function<void(std::string)> done) override;

 private:
  std::function<void*()> owner_;
};

// The message box as a task dialog on the calling thread, returning its answer once it has
// closed: for start-up, before any event loop runs. kClosedAnswer when it cannot be shown.
std::string show_task_dialog(void* owner, const MessageRequest& request);

}  // namespace flipledger::platform
