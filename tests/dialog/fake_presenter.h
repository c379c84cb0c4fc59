#pragma once
// A presenter that records what it was asked to show and lets the test answer for the user.

#include <thread>

#include "dialog/dialog_presenter.h"

namespace flipledger::testing {

class FakePresenter : public dialog::DialogPresenter {
 public:
  void show_save(dialog::SaveRequest request,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    shown_on.push_back(std::this_thread::get_id());
    saves.push_back(std::move(request));
    save_done = std::move(done);
  }
  void show_open(dialog::OpenRequest request,
                 std::function<void(std::vector<std::filesystem::path>)> done) override {
    shown_on.push_back(std::this_thread::get_id());
    opens.push_back(std::move(request));
    open_done = std::move(done);
  }
  void show_message(dialog::MessageRequest request, std::function<void(std::string)> done) override {
    shown_on.push_back(std::this_thread::get_id());
    messages.push_back(std::move(request));
    message_done = std::move(done);
  }

  std::vector<std::thread::id> shown_on;
  std::vector<dialog::SaveRequest> saves;
  std::vector<dialog::OpenRequest> opens;
  std::vector<dialog::MessageRequest> messages;
  std::function<void(std::optional<std::filesystem::path>)> save_done;
  std::function<void(std::vector<std::filesystem::path>)> open_done;
  std::function<void(std::string)> message_done;
};

}  // namespace flipledger::testing
