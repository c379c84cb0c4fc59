#include "dialog/dialog_service.h"

#include "bridge/call_task.h"
#include "dialog/file_requests.h"
#include "dialog/message_request.h"
#include "platform/path_text.h"

namespace flipledger::dialog {

using bridge::Json;
using bridge::Reply;

DialogService::DialogService(std::shared_ptr<fs::PickedFiles> picked,
                             std::shared_ptr<platform::DialogPresenter> presenter)
    : picked_(std::move(picked)), presenter_(std::move(presenter)) {}

std::string DialogService::page_script() const {
  // alert does not wait for the box to close; confirm hands the page a promise of the answer.
  // hostBridge is looked up at call time: it is installed after this script.
  return R"JS((function () {
  window.alert = function (value) {
    window.hostBridge.dialog.message(String(value));
  };
  window.confirm = function (value) {
    return window.hostBridge.dialog.confirm(String(value));
  };
})();
)JS";
}

void DialogService::setup(bridge::HostContext& host) { host_ = &host; }

bool DialogService::handle(bridge::Invocation call, bridge::Respond respond) {
  if (call.operation == "saveFile") save_file(std::move(call), std::move(respond));
  else if (call.operation == "message") message(std::move(call), std::move(respond));
  else if (call.operation == "open") open(std::move(call), std::move(respond));
  else return false;
  return true;
}

void DialogService::save_file(bridge::Invocation call, bridge::Respond respond) {
  // Reading the request looks at the file system, so it runs on a worker like the rest.
  bridge::post_call_task(host_->executor(), std::move(respond),
                         [this, call = std::move(call)](const bridge::Respond& respond) {
    auto request = read_save_request(call);
    if (!request) return respond(Reply::error(request.error().text));
    host_->post_to_main([this, request = std::move(*request), respond] {
      presenter_->show_save(request, [this, respond](std::optional<std::filesystem::path> chosen) {
        if (!chosen) return respond(Reply::value(nullptr));
        bridge::post_call_task(host_->executor(), respond,
                               [picked = picked_,
                                chosen = std::move(*chosen)](const bridge::Respond& respond) {
          // The path becomes writable before the page learns it.
          if (auto entered = picked->writable.add_picked(chosen); !entered)
            return respond(Reply::error(entered.error().text));
          respond(Reply::value(platform::utf8_of(chosen)));
        });
      });
    });
  });
}

void DialogService::open(bridge::Invocation call, bridge::Respond respond) {
  auto request = read_open_request(call);
  if (!request) return respond(Reply::error(request.error().text));
  host_->post_to_main([this, request = std::move(*request), respond = std::move(respond)] {
    const bool multiple = request.multiple;
    presenter_->show_open(request, [this, multiple, respond](std::vector<std::filesystem::path> chosen) {
      if (chosen.empty()) return respond(Reply::value(nullptr));
      // Resolving the paths looks at the file system, so it runs on a worker.
      bridge::post_call_task(host_->executor(), respond,
                             [picked = picked_, multiple,
                              chosen = std::move(chosen)](const bridge::Respond& respond) {
        // The paths become readable before the page learns them.
        for (const auto& p : chosen)
          if (auto entered = picked->readable.add_picked(p); !entered)
            return respond(Reply::error(entered.error().text));
        if (!multiple) return respond(Reply::value(platform::utf8_of(chosen.front())));
        Json paths = Json::array();
        for (const auto& p : chosen) paths.push_back(platform::utf8_of(p));
        respond(Reply::value(std::move(paths)));
      });
    });
  });
}

void DialogService::message(bridge::Invocation call, bridge::Respond respond) {
  auto request = read_message_request(call);
  if (!request) return respond(Reply::error(request.error().text));
  host_->post_to_main([this, request = std::move(*request), respond = std::move(respond)] {
    presenter_->show_message(request, [respond](std::string answer) {
      respond(Reply::value(std::move(answer)));
    });
  });
}

}  // namespace flipledger::dialog
