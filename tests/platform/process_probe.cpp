// A small Windows program the process tests start: it shows what it was given and how it can end.
//   args A B ...        writes each argument as the C runtime's rules split them, each followed by a NUL
//   exit N              exits with N
//   stdin               exits with 3 when its standard input gives a byte, 4 when it gives none
//   env NAME            writes the value of NAME, or "(unset)"
//   bytes N             writes N times "x"
//   sleep FILE          writes its process id into FILE, then waits for ever
//   child FILE          starts "sleep FILE" as a program of its own, then waits for ever
//   end N               writes "flushed" without a line end, then ends through end_process(N)
//                       while another thread works and an object with a destructor exists
//   self                writes the path running_program_path gives

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_arguments.h"
#include "platform/process_launch.h"
#include "platform/wide_text_win.h"

namespace {

using flipledger::platform::utf8_text;
using flipledger::platform::wide_text;

void write_out(const std::string& bytes) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Its output would show a destructor that ran although the process was to end at once.
struct Witness {
  ~Witness() { write_out("destroyed"); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = flipledger::platform::process_arguments(argc, argv);
  if (args.size() < 2) return 64;
  const std::string& mode = args[1];
  if (mode == "args") {
    std::string out;
    for (std::size_t i = 2; i < args.size(); ++i) out += args[i] + '\0';
    write_out(out);
    return 0;
  }
  if (mode == "exit" && args.size() == 3) return static_cast<int>(std::stoul(args[2]));
  if (mode == "stdin") {
    char byte = 0;
    DWORD read = 0;
    return ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read == 1 ? 3 : 4;
  }
  if (mode == "env" && args.size() == 3) {
    const std::wstring name = wide_text(args[2]);
    std::wstring value(::GetEnvironmentVariableW(name.c_str(), nullptr, 0), L'\0');
    if (value.empty()) {
      write_out("(unset)");
      return 0;
    }
    value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size())));
    write_out(utf8_text(value));
    return 0;
  }
  if (mode == "bytes" && args.size() == 3) {
    write_out(std::string(std::stoul(args[2]), 'x'));
    return 0;
  }
  if (mode == "sleep" && args.size() == 3) {
    // Written beside, then moved into place: a reader sees the whole id or no file.
    const std::wstring file = wide_text(args[2]), part = file + L".part";
    const std::string id = std::to_string(::GetCurrentProcessId());
    const HANDLE out = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(out, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
    ::CloseHandle(out);
    ::MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
    ::Sleep(INFINITE);
  }
  if (mode == "child" && args.size() == 3) {
    auto self = flipledger::platform::running_program_path();
    if (!self || !flipledger::platform::start_process(utf8_text(self->wstring()), {"sleep", args[2]})) return 65;
    ::Sleep(INFINITE);
  }
  if (mode == "end" && args.size() == 3) {
    static Witness witness;
    std::thread([] {
      for (;;) std::this_thread::yield();
    }).detach();
    std::fputs("flushed", stdout);
    flipledger::platform::end_process(static_cast<int>(std::stoul(args[2])));
  }
  if (mode == "self") {
    auto self = flipledger::platform::running_program_path();
    if (!self) return 65;
    write_out(utf8_text(self->wstring()));
    return 0;
  }
  return 64;
}
