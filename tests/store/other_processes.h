#pragma once
// Processes other than the test's own, for the cases that tell a writer that has ended from
// one that still runs: the id of a process known to have ended, and of one running meanwhile.

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace flipledger::store::testing {

class OtherProcesses {
 public:
#ifdef _WIN32
  // Windows starts no process by copying this one: this program again, suspended before it
  // runs a line; one ended at once, the other ended with this object.
  OtherProcesses() {
    HANDLE ended_process = start_suspended();
    if (ended_process) {
      TerminateProcess(ended_process, 0);
      WaitForSingleObject(ended_process, INFINITE);
      ended_ = GetProcessId(ended_process);
      CloseHandle(ended_process);
    }
    running_process_ = start_suspended();
    if (running_process_) running_ = GetProcessId(running_process_);
  }
  ~OtherProcesses() {
    if (!running_process_) return;
    TerminateProcess(running_process_, 0);
    WaitForSingleObject(running_process_, INFINITE);
    CloseHandle(running_process_);
  }
#else
  OtherProcesses() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child > 0 && ::waitpid(child, nullptr, 0) == child) ended_ = static_cast<std::uint64_t>(child);
    running_ = static_cast<std::uint64_t>(::getppid());
  }
#endif
  OtherProcesses(const OtherProcesses&) = delete;
  OtherProcesses& operator=(const OtherProcesses&) = delete;

  // 0 when it could not be made.
  std::uint64_t ended() const { return ended_; }
  std::uint64_t running() const { return running_; }

 private:
#ifdef _WIN32
  static HANDLE start_suspended() {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return nullptr;
    std::wstring command = L"\"" + std::wstring(program, length) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &started))
      return nullptr;
    CloseHandle(started.hThread);
    return started.hProcess;
  }
  HANDLE running_process_ = nullptr;
#endif
  std::uint64_t ended_ = 0;
  std::uint64_t running_ = 0;
};

}  // namespace flipledger::store::testing
