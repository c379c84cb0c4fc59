#pragma once
// The native dialogs on GTK, modal to the application's window: GtkFileChooserNative for Save As
// and open, GtkMessageDialog for message boxes. Main thread only.

#include <functional>

#include "platform/dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace flipledger::platform {

class GtkDialogPresenter : public DialogPresenter {
 public:
  // `owner` gives the window the dialogs belong to. It is asked each time a dialog opens, since
  // the services (and so this presenter) exist before the window; nullptr shows a free dialog.
  explicit GtkDialogPresenter(std::function<GtkWindow*()> owner);

  // The overwrite question is the chooser's own for the name the user typed. When the default
  // extension is then appended and that file exists, a second question asks before replacing
  // it; declining returns the user to the chooser with the completed name.
  void show_save(SaveRequest request,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  void show_open(OpenRequest request,
                 std::function<void(std::vector<std::filesystem::path>)> done) override;
  void show_message(MessageRequest request, std::function<void(std::string)> done) override;

 private:
  std::function<GtkWindow*()> owner_;
};

}  // namespace flipledger::platform
