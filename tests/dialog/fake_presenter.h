/*
 * Stands in for the real dialogs: a show call notes its thread, keeps the request and stores the
 * done callback, then returns without answering. The test answers later by calling the stored
 * callback, as a user closing the dialog would.
 */
#pragma once
// A presenter that records what it was asked to show and lets the test answer for the user.

#include <thread>

#include "platform/dialogs.h"

namespace flipledger::testing {

class FakePresenter : public platform::DialogPresenter {
 public:
  void show_save(platform::SaveRequest request,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    shown_on.push_back(std::this_thread::get_id());
    saves.push_back(std::move(request));
    save_done = std::move(done);
  }
  void show_open(platform::OpenRequest request,
                 std::function<void(std::vector<std::filesystem::path>)> done) override {
    shown_on.push_back(std::this_thread::get_id());
    opens.push_back(std::move(request));
    open_done = std::move(done);
  }
  void show_message(platform::MessageRequest request, std::function<void(std::string)> done) override {
    shown_on.push_back(std::this_thread::get_id());
    messages.push_back(std::move(request));
    message_done = std::move(done);
  }

  // Shared by the three kinds of dialog, so an empty list means nothing was shown at all.
  std::vector<std::thread::id> shown_on;
  std::vector<platform::SaveRequest> saves;
  std::vector<platform::OpenRequest> opens;
  std::vector<platform::MessageRequest> messages;
  // Empty until the matching show call has run, and calling an empty one throws. A second dialog
  // of the same kind replaces the callback of the first.
  std::function<void(std::optional<std::filesystem::path>)> save_done;
  std::function<void(std::vector<std::filesystem::path>)> open_done;
  std::function<void(std::string)> message_done;
};

}  // namespace flipledger::testing
