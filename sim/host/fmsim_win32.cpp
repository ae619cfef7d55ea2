// fmsim's machine on Windows: the real desktop. The plug-in reads the machine's own registry (fmsim.exe
// writes nothing into it), FileMaker's window is a real window with a real timer, and a message box the
// module shows on fmsim's thread is printed and dismissed so that an unattended run never blocks.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "fmsim/calculation.h"
#include "fmsim/values.h"
#include "fmsim_console.h"
#include "fmsim_platform.h"

namespace fmsim {
namespace {

// The static control that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerIntervalMs = 5;
constexpr wchar_t kWindowClass[] = L"FMSimFileMakerWindow";

HHOOK messageBoxHook = nullptr;

std::string utf8FromWide(const wchar_t* text) {
  return utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
}

// A message box is a dialog of class "#32770" being activated; its text is read, printed and the box
// closed as if OK were pressed.
LRESULT CALLBACK watchMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND window = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) == L"#32770") {
      wchar_t text[2048] = {};
      GetDlgItemTextW(window, kMessageBoxTextId, text, 2048);
      catchUpConsole();
      std::fprintf(stderr, "message box: %s\n", utf8FromWide(text).c_str());
      std::fflush(stderr);
      PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(messageBoxHook, code, wParam, lParam);
}

}  // namespace

bool setUpDesktop(const DesktopOptions& options) {
  if (options.documents || options.commonAppData || options.javaHome || options.noJava ||
      !options.registryFiles.empty()) {
    std::fprintf(
        stderr,
        "fmsim: --documents, --common-appdata, --java-home, --no-java and --registry are not available "
        "on Windows: the plug-in reads this machine's own registry\n");
    return false;
  }
  messageBoxHook = SetWindowsHookExW(WH_CBT, watchMessageBoxes, nullptr, GetCurrentThreadId());
  if (messageBoxHook == nullptr) {
    std::fprintf(stderr, "fmsim: cannot watch for message boxes (error %lu)\n", GetLastError());
    return false;
  }
  return true;
}

std::string defaultPluginPath(const char*) {
  wchar_t self[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length < MAX_PATH ? length : 0);
  // <prefix>\bin\fmsim.exe -> <prefix>\plugins\XPlugExample.fmx(64)
  for (int level = 0; level < 2; ++level) {
    size_t slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash);
  }
  path += sizeof(void*) == 8 ? L"\\plugins\\XPlugExample.fmx64" : L"\\plugins\\XPlugExample.fmx";
  return utf8FromWide(path.c_str());
}

namespace {

// Where the console goes when fmsim does not read it: standard error or NUL.
int openConsoleTarget(bool echoConsole) {
  if (echoConsole) return _dup(_fileno(stderr));
  std::FILE* nowhere = std::fopen("NUL", "w");
  if (nowhere == nullptr) return -1;
  int fd = _dup(_fileno(nowhere));
  std::fclose(nowhere);
  return fd;
}

void pointStandardOutputAt(int fd) {
  if (fd < 0) return;
  _dup2(fd, _fileno(stdout));
  _close(fd);
}

}  // namespace

// The module and the VM write their console output to the C runtime's standard output: its descriptor
// (and with it the process's standard-output handle, which the VM takes when it starts) is pointed at a
// pipe fmsim reads, or failing that at standard error or NUL; results go to a duplicate of the original.
std::FILE* separateResults(bool echoConsole, ConsolePipe& console) {
  std::fflush(stdout);
  console = ConsolePipe{};
  int resultsFd = _dup(_fileno(stdout));
  if (resultsFd < 0) return stdout;
  int ends[2];
  if (_pipe(ends, 64 * 1024, _O_BINARY | _O_NOINHERIT) == 0) {
    console.read = ends[0];
    console.write = _dup(ends[1]);
    if (console.write < 0) {
      _close(ends[0]);
      _close(ends[1]);
      console = ConsolePipe{};
    } else {
      pointStandardOutputAt(ends[1]);
    }
  }
  if (console.read < 0) pointStandardOutputAt(openConsoleTarget(echoConsole));
  std::FILE* results = _fdopen(resultsFd, "w");
  return results != nullptr ? results : stdout;
}

long readConsolePipe(int fd, char* buffer, unsigned size) {
  return _read(fd, buffer, size);
}

bool writeConsolePipe(int fd, const char* data, size_t size) {
  while (size > 0) {
    const unsigned piece = size > 0x10000 ? 0x10000u : static_cast<unsigned>(size);
    int count = _write(fd, data, piece);
    if (count <= 0) return false;
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

// Standard output stays on the pipe: the VM writes through its own copy of the handle, which must not be
// closed under it. With the read end closed, what is written from now on is dropped.
void closeConsolePipe(bool, ConsolePipe& console) {
  std::fflush(stdout);
  if (console.write >= 0) _close(console.write);
  if (console.read >= 0) _close(console.read);
  console = ConsolePipe{};
}

bool isTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

// The documents folder as the module reads it: "Personal" under the user's shell folders.
std::string pluginLogPath(const std::string& fileName) {
  constexpr wchar_t kShellFolders[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  wchar_t folder[MAX_PATH] = {};
  DWORD size = sizeof folder;
  if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", RRF_RT_REG_SZ, nullptr, folder, &size) !=
      ERROR_SUCCESS) {
    folder[0] = 0;
  }
  return utf8FromWide(folder) + "\\KvtPlugin Logs\\" + fileName;
}

struct FileMakerWindow::State {
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state != nullptr) {
      ++state->handled;
      if (message == WM_TIMER && state->reentry && !state->reentering) {
        state->reentering = true;
        state->reentry();
        state->reentering = false;
        return 0;
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window = nullptr;
  unsigned long long handled = 0;
  std::function<void()> reentry;
  bool reentering = false;
};

void FileMakerWindow::setReentry(std::function<void()> reentry) {
  state_->reentry = std::move(reentry);
}

void FileMakerWindow::serveUntil(const std::function<bool()>& finished) {
  while (!finished()) {
    MSG message;
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void FileMakerWindow::wake() {
  if (state_->window != nullptr) PostMessageW(state_->window, WM_NULL, 0, 0);
}

FileMakerWindow::FileMakerWindow() : state_(std::make_unique<State>()) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &State::procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  std::u16string title = u"FileMaker Pro - " + utf8ToUtf16(hostContext().fileName);
  state_->window = CreateWindowExW(0, kWindowClass, reinterpret_cast<const wchar_t*>(title.c_str()),
                                   WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr,
                                   nullptr, windowClass.hInstance, nullptr);
  if (state_->window == nullptr) {
    std::fprintf(stderr, "fmsim: cannot make FileMaker's window (error %lu)\n", GetLastError());
    return;
  }
  SetWindowLongPtrW(state_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state_.get()));
  ShowWindow(state_->window, SW_SHOWNOACTIVATE);
  SetForegroundWindow(state_->window);
  // WM_TIMER reaches the window whenever its thread runs a message loop, as FileMaker's timers do.
  SetTimer(state_->window, kTimerId, kTimerIntervalMs, nullptr);
}

FileMakerWindow::~FileMakerWindow() {
  if (state_->window == nullptr) return;
  KillTimer(state_->window, kTimerId);
  SetWindowLongPtrW(state_->window, GWLP_USERDATA, 0);
  DestroyWindow(state_->window);
  if (state_->handled > 0) {
    std::fprintf(stderr, "fmsim: FileMaker's window handled %llu messages\n", state_->handled);
  }
}

}  // namespace fmsim
