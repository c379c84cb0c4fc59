#include "platform/process_launch.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <tuple>

#include "os_error.h"
#include "platform/owned_handle_win.h"
#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

Error last_error() { return os_error(static_cast<int>(::GetLastError())); }

// The exit code of a program ended at its limit: there are no signals to tell it by.
constexpr UINT kEndedAtLimit = 1;

// Appends `argument` so that a program splitting its command line by the rules of Windows'
// C runtime (and CommandLineToArgvW) gets it back whole: quoted when it is empty or holds a
// space, tab or quote; a quote inside escaped with a backslash, and the backslashes before a
// quote, or before the closing quote, doubled.
void append_argument(std::wstring& line, std::wstring_view argument) {
  line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program's own name comes first, in quotes and as it is: the runtime reads it up to the
// next quote, with no escapes (a file name holds no quote).
std::wstring command_line(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line = L'"' + wide_text(program) + L'"';
  for (const std::string& argument : arguments) append_argument(line, wide_text(argument));
  return line;
}

// The file to start: `program` itself when it names a path, else the first PATH folder's file of
// that name (".exe" added when it has no extension).
Result<std::wstring> program_file(const std::string& program) {
  std::wstring name = wide_text(program);
  if (name.find_first_of(L"/\\:") != std::wstring::npos) return name;
  std::wstring path(::GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  if (path.empty()) return os_error(ERROR_FILE_NOT_FOUND);
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::SearchPathW(path.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return last_error();
    if (length < found.size()) {
      found.resize(length);
      return found;
    }
    found.resize(length);  // the size needed, its terminator included
  }
}

// "NAME=value" each, closed by an empty one, as CreateProcessW takes a Unicode environment.
std::wstring environment_block(const std::vector<std::string>& environment) {
  std::wstring block;
  for (const std::string& entry : environment) {
    block += wide_text(entry);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

SECURITY_ATTRIBUTES inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

Result<OwnedHandle> open_nul(DWORD access) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  OwnedHandle nul = owned(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                        OPEN_EXISTING, 0, nullptr));
  if (!nul) return last_error();
  return nul;
}

// An inheritable copy of this process's standard handle `which`; NUL when it has none (a
// program without a console).
Result<OwnedHandle> standard_handle(DWORD which, DWORD access) {
  const HANDLE own = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own && own != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return owned(copy);
  return open_nul(access);
}

// The reading end of a pipe, read with overlapped calls so that one wait covers the output and
// the program's end; the writing end for the program.
struct Pipe {
  OwnedHandle read;
  OwnedHandle write;
};

Result<Pipe> output_pipe() {
  static std::atomic<unsigned> made{0};
  const std::wstring name = L"\\\\.\\pipe\\flipledger-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(made++);
  OwnedHandle read = owned(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr));
  if (!read) return last_error();
  SECURITY_ATTRIBUTES attributes = inheritable();
  OwnedHandle write = owned(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, OPEN_EXISTING, 0, nullptr));
  if (!write) return last_error();
  return Pipe{std::move(read), std::move(write)};
}

// The program's standard input, output and error.
struct StandardHandles {
  OwnedHandle input, output, error;
};

// A list of attributes for CreateProcessW holding the handles the program inherits: only these,
// so that a pipe made for one program never stays open in another started at the same moment.
class InheritedHandles {
 public:
  Result<void> set(const StandardHandles& handles) {
    handles_ = {handles.input.get(), handles.output.get(), handles.error.get()};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return last_error();
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return last_error();
    return {};
  }
  ~InheritedHandles() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A started program: its process, the job it runs in when it has a limit, and the reading end of
// its output when that is captured.
struct Started {
  OwnedHandle process;
  OwnedHandle job;
  OwnedHandle output;
};

// Starts the program suspended when it joins a job, so that nothing it starts escapes the job.
Result<Started> create_process(const std::string& program, const std::vector<std::string>& arguments,
                               const StandardHandles& handles, const std::optional<std::wstring>& environment,
                               bool own_job, DWORD flags) {
  auto file = program_file(program);
  if (!file) return file.error();
  std::wstring line = command_line(program, arguments);
  InheritedHandles inherited;
  if (auto set = inherited.set(handles); !set) return set.error();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input.get();
  startup.StartupInfo.hStdOutput = handles.output.get();
  startup.StartupInfo.hStdError = handles.error.get();
  startup.lpAttributeList = inherited.get();
  Started started;
  if (own_job) {
    started.job = owned(::CreateJobObjectW(nullptr, nullptr));
    if (!started.job) return last_error();
    flags |= CREATE_SUSPENDED;
  }
  std::wstring block = environment ? *environment : std::wstring();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(file->c_str(), line.data(), nullptr, nullptr, TRUE,
                        flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                        environment ? block.data() : nullptr, nullptr, &startup.StartupInfo, &info))
    return last_error();
  started.process = owned(info.hProcess);
  const OwnedHandle thread = owned(info.hThread);
  if (own_job) {
    if (!::AssignProcessToJobObject(started.job.get(), info.hProcess)) {
      const Error error = last_error();
      ::TerminateProcess(info.hProcess, kEndedAtLimit);
      return error;
    }
    ::ResumeThread(info.hThread);
  }
  return started;
}

Result<Started> start_with(const std::string& program, const std::vector<std::string>& arguments,
                           const RunOptions& options) {
  StandardHandles handles;
  auto input = open_nul(GENERIC_READ);
  if (!input) return input.error();
  handles.input = std::move(*input);
  OwnedHandle read_end;
  if (options.output == ProcessOutput::captured) {
    auto pipe = output_pipe();
    if (!pipe) return pipe.error();
    read_end = std::move(pipe->read);
    handles.output = std::move(pipe->write);
  } else {
    auto output = standard_handle(options.output == ProcessOutput::to_errors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE,
                                  GENERIC_WRITE);
    if (!output) return output.error();
    handles.output = std::move(*output);
  }
  auto error = standard_handle(STD_ERROR_HANDLE, GENERIC_WRITE);
  if (!error) return error.error();
  handles.error = std::move(*error);
  std::optional<std::wstring> environment;
  if (options.environment) environment = environment_block(*options.environment);
  // No console window of its own for a program whose output is ours to place.
  auto started = create_process(program, arguments, handles, environment, options.limit.has_value(), CREATE_NO_WINDOW);
  if (!started) return started.error();
  started->output = std::move(read_end);
  return started;
}

// Reads a program's output through one overlapped read at a time, keeping the first
// kMaxCapturedOutput bytes and dropping the rest, so that the program never waits on a full pipe.
class OutputReader {
 public:
  explicit OutputReader(HANDLE pipe) : pipe_(pipe), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
    open_ = event_ != nullptr;
  }
  ~OutputReader() {
    if (pending_) {
      ::CancelIoEx(pipe_, &overlapped_);
      DWORD n = 0;
      ::GetOverlappedResult(pipe_, &overlapped_, &n, TRUE);
    }
  }
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  bool open() const { return open_; }
  HANDLE event() const { return event_.get(); }

  // Starts the next read, taking what completes at once; false once the pipe is closed.
  bool read_on() {
    while (open_ && !pending_) {
      DWORD n = 0;
      if (::ReadFile(pipe_, buffer_, sizeof buffer_, &n, &overlapped_)) {
        keep(n);
        continue;
      }
      if (::GetLastError() == ERROR_IO_PENDING) pending_ = true;
      else open_ = false;  // closed by every writer, or broken
    }
    return open_;
  }

  // Takes the read that completed (its event is set).
  void completed() {
    DWORD n = 0;
    pending_ = false;
    if (::GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) keep(n);
    else open_ = false;
  }

  // What the pipe holds now, without waiting for more: a program the ended one started may hold
  // the pipe open.
  void drain() {
    if (pending_) {
      ::CancelIoEx(pipe_, &overlapped_);
      DWORD n = 0;
      pending_ = false;
      if (::GetOverlappedResult(pipe_, &overlapped_, &n, TRUE)) keep(n);
    }
    DWORD available = 0;
    while (open_ && ::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD n = 0;
      if (!::ReadFile(pipe_, buffer_, sizeof buffer_, &n, &overlapped_) &&
          (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(pipe_, &overlapped_, &n, TRUE)))
        return;
      keep(n);
    }
  }

  std::string take() { return std::move(output_); }

 private:
  void keep(DWORD n) {
    const std::size_t room = kMaxCapturedOutput - std::min(output_.size(), kMaxCapturedOutput);
    output_.append(buffer_, std::min<std::size_t>(room, n));
  }

  HANDLE pipe_;
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool open_ = false;
  char buffer_[4096];
  std::string output_;
};

// Gives the program's end. Reads its output while it runs; once its limit passed, ends its job:
// the program and everything it started.
ProcessOutcome collect(Started started, const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  ProcessOutcome outcome;
  std::optional<OutputReader> reader;
  if (started.output) reader.emplace(started.output.get());
  std::optional<Clock::time_point> deadline;
  if (options.limit) deadline = Clock::now() + *options.limit;
  for (;;) {
    const bool reading = reader && reader->read_on();
    const HANDLE waited[2] = {started.process.get(), reading ? reader->event() : nullptr};
    DWORD wait_ms = INFINITE;
    if (deadline)
      wait_ms = static_cast<DWORD>(std::clamp<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count(), 0, INFINITE - 1));
    const DWORD woke = ::WaitForMultipleObjects(reading ? 2 : 1, waited, FALSE, wait_ms);
    if (woke == WAIT_TIMEOUT && deadline) {
      ::TerminateJobObject(started.job.get(), kEndedAtLimit);
      outcome.timed_out = true;
      deadline.reset();
      continue;
    }
    if (woke == WAIT_OBJECT_0 + 1) {
      reader->completed();
      continue;
    }
    // The program ended, or the wait cannot go on: what it gives is taken as it is.
    break;
  }
  ::WaitForSingleObject(started.process.get(), INFINITE);
  if (reader) {
    reader->drain();
    outcome.output = reader->take();
  }
  DWORD code = 0;
  ::GetExitCodeProcess(started.process.get(), &code);
  outcome.end = ProcessEnd{true, static_cast<int>(code)};
  return outcome;
}

}  // namespace

Result<void> start_process(const std::string& program, const std::vector<std::string>& arguments) {
  StandardHandles handles;
  for (auto [slot, which, access] : {std::tuple{&handles.input, STD_INPUT_HANDLE, DWORD{GENERIC_READ}},
                                     std::tuple{&handles.output, STD_OUTPUT_HANDLE, DWORD{GENERIC_WRITE}},
                                     std::tuple{&handles.error, STD_ERROR_HANDLE, DWORD{GENERIC_WRITE}}}) {
    auto handle = standard_handle(which, access);
    if (!handle) return handle.error();
    *slot = std::move(*handle);
  }
  auto started = create_process(program, arguments, handles, std::nullopt, false, 0);
  if (!started) return started.error();
  return {};
}

Result<ProcessOutcome> run_process(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunOptions& options) {
  auto started = start_with(program, arguments, options);
  if (!started) return started.error();
  return collect(std::move(*started), options);
}

Result<void> start_watched_process(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunOptions& options, std::function<void(ProcessOutcome)> on_end) {
  auto started = start_with(program, arguments, options);
  if (!started) return started.error();
  // Detached: the watcher must never hold up the process's end, which may come first.
  std::thread([started = std::move(*started), options, on_end = std::move(on_end)]() mutable {
    on_end(collect(std::move(started), options));
  }).detach();
  return {};
}

bool runs_as_administrator() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const OwnedHandle owned_token = owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

Result<std::filesystem::path> running_program_path() {
  // Long paths are up to 32,767 characters; the buffer grows until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return last_error();
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return os_error(ERROR_INSUFFICIENT_BUFFER);
    path.resize(path.size() * 2);
  }
}

void end_process(int code) {
  std::fflush(nullptr);
  // Unlike ExitProcess, no library's detach handler runs after the other threads were cut off.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace flipledger::platform
