// The log writer: each message goes to standard output first, then is appended to the chosen log file,
// which is opened and closed per message. The file is chosen lazily by the first message that finds no
// path held; the temp log records each choice.
//
// The chosen path is guarded by one mutex that each message holds while it chooses and appends, so two
// threads never choose (and delete) at once and entries in the file never interleave. Standard output
// is written before the lock is taken.
#include "log/plugin_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "log/log_folder.h"
#include "log/log_testing.h"
#include "platform/platform.h"
#include "session/host_session.h"
#include "session/never_destroyed.h"

namespace xplug {
namespace {

constexpr size_t kLogPathCapacity = 255;  // characters of the log file's path
constexpr size_t kDebugTextBytes = 1024;

constexpr char16_t kLogFolderName[] = u"KvtPlugin Logs";
constexpr char16_t kSharedLogName[] = u"miscellaneous.log";
constexpr char kTempLogName[] = "Kvttemp.log";
constexpr char kUnknownAppType[] = "Unknown";
// Each log file (the plug-in's own, "miscellaneous.log" and the temp log) grows to this size at most;
// then it is kept as its previous file ("<name>.1.log", replacing an older one) and started afresh.
constexpr uint64_t kLogFileLimit = uint64_t{10} << 20;
// Room for the temp log's lines of one choice of log file.
constexpr uint64_t kTempLogEntryBytes = 1024;

// Constant-initialised and never destroyed, so messages logged before start-up or during the process's
// teardown still find valid state (a mutex's destructor is not trivial on every platform).
NeverDestroyed<std::mutex> logMutex;
char16_t logFilePath[kLogPathCapacity + 1] = {};
size_t logFilePathLength = 0;
ServerLogProbe* serverProbeOverride = nullptr;
std::atomic<uint64_t> logFileLimit{kLogFileLimit};

struct Timestamp {
  char text[32];
};

Timestamp takeTimestamp() {
  static constexpr char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Timestamp stamp{};
  std::tm local{};
  // ctime's own layout, written here because ctime shares one buffer between threads.
  if (!platform::localTime(std::time(nullptr), &local) || local.tm_wday < 0 || local.tm_wday > 6 ||
      local.tm_mon < 0 || local.tm_mon > 11) {
    std::snprintf(stamp.text, sizeof stamp.text, "%s", "??? ??? ?? ??:??:?? ????");
    return stamp;
  }
  std::snprintf(stamp.text, sizeof stamp.text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday],
                kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                1900 + local.tm_year);
  return stamp;
}

std::u16string widenBytes(const char* text) {
  std::u16string wide;
  for (const char* p = text; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return wide;
}

// "Foo_FMPro.log" -> "Foo_FMPro.1.log": the file a full log file is kept as.
template <class Text>
Text previousFilePath(const Text& path) {
  using Char = typename Text::value_type;
  static constexpr Char kExtension[] = {'.', 'l', 'o', 'g'};
  static constexpr Char kPrevious[] = {'.', '1'};
  const size_t extension = std::size(kExtension);
  bool endsInLog = path.size() > extension && std::equal(std::begin(kExtension), std::end(kExtension),
                                                         path.end() - static_cast<ptrdiff_t>(extension));
  Text previous = path;
  previous.insert(endsInLog ? previous.size() - extension : previous.size(), kPrevious, std::size(kPrevious));
  return previous;
}

// True when appending `entryBytes` to the open file would take it past the limit. A file that cannot be
// positioned (a device) never is; one whose size cannot be told any more (past 2 GiB where the C
// library's positions are 32 bits) always is. An empty file takes any entry.
bool wouldPassLimit(std::FILE* file, uint64_t entryBytes) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  long size = std::ftell(file);
  if (size < 0) return true;
  return size > 0 && static_cast<uint64_t>(size) + entryBytes > logFileLimit.load();
}

// The first line of a log file started afresh: where its earlier lines are, or, with an error, that they
// could not be kept.
void writeStartedAfreshLine(std::FILE* file, const Timestamp& stamp, const std::string& previous, int error) {
  auto limit = static_cast<unsigned long long>(logFileLimit.load());
  if (error == 0) {
    std::fprintf(file,
                 "(C++ %s) The log file reached its limit of %llu bytes; its earlier lines are kept in %s\n",
                 stamp.text, limit, previous.c_str());
  } else {
    std::fprintf(file,
                 "(C++ %s) The log file reached its limit of %llu bytes and could not be kept as %s "
                 "(error code %d); its earlier lines are gone\n",
                 stamp.text, limit, previous.c_str(), error);
  }
}

// Keeps the full file at `path` as its previous file and starts the file afresh with a line that says
// where the earlier lines are. When the file cannot be kept (Windows refuses while another program has
// it open without sharing its deletion), it is emptied, and the line says that instead.
void startAfresh(std::u16string_view path, const Timestamp& stamp) {
  std::u16string previous = previousFilePath(std::u16string(path));
  bool kept = platform::renameFile(path, previous);
  int error = kept ? 0 : platform::lastCRuntimeError();
  platform::OwnedFile fresh(platform::openFileShared(path, kept ? "a" : "w"));
  if (!fresh) return;  // the open that follows fails as well and reports it
  writeStartedAfreshLine(fresh.get(), stamp, logText(previous), error);
}

// Opens a log file for an entry of `entryBytes`, started afresh first when the entry would take it past
// the limit. Every writer of the plug-in's log files comes through here, under logMutex.
platform::OwnedFile openWithinLimit(std::u16string_view path, const char* mode, uint64_t entryBytes,
                                    const Timestamp& stamp) {
  platform::OwnedFile file(platform::openFileShared(path, mode));
  if (!file || !wouldPassLimit(file.get(), entryBytes)) return file;
  file.reset();
  startAfresh(path, stamp);
  return platform::OwnedFile(platform::openFileShared(path, mode));
}

// A name that, with "_<type>.log" after it, stays a plain file name inside the log folder.
bool isSafeFileNamePart(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
  }
  return true;
}

bool probeFileOpens(std::u16string_view path) {
  platform::OwnedFile probe(platform::openFileShared(path, "r"));
  return probe != nullptr;
}

std::u16string serverLogFolder() {
  if (serverProbeOverride) {
    for (int i = 0; i < 2; ++i) {
      if (probeFileOpens(serverProbeOverride[i].probeFile)) return serverProbeOverride[i].folder;
    }
    return {};
  }
  if (probeFileOpens(platform::kServerLogProbe1)) return platform::kServerLogFolder1;
  if (probeFileOpens(platform::kServerLogProbe2)) return platform::kServerLogFolder2;
  return {};
}

struct LogFileChoice {
  std::u16string path;
  bool heldPastMessage = false;
};

// Picks the folder and the file name. The plug-in's own file is deleted here so that each choice
// starts it afresh; the shared file is kept, and the choice of it lasts for one message only.
LogFileChoice chooseLogFile() {
  std::u16string folder = logParentFolder(serverLogFolder);
  // With no folder at all this is the log folder at the root of the file system.
  folder += platform::kPathSeparatorWide;
  folder += kLogFolderName;
  folder += platform::kPathSeparatorWide;
  platform::createDirectory(folder);

  const char* appTypeName = hostSession.appTypeName;
  const char* pluginName = hostSession.pluginName;
  LogFileChoice choice;
  bool ownFile = appTypeName && std::strcmp(appTypeName, kUnknownAppType) != 0 &&
                 isSafeFileNamePart(pluginName) && isSafeFileNamePart(appTypeName);
  if (!ownFile) {
    // Also for an absent or unsafe plug-in name: never a path that could leave the log folder.
    choice.path = folder + kSharedLogName;
    return choice;
  }
  choice.path = folder + widenBytes(pluginName) + u'_' + widenBytes(appTypeName) + u".log";
  if (choice.path.size() <= kLogPathCapacity) {
    // The previous file goes too: it only ever holds the earlier lines of the current file.
    platform::deleteFile(choice.path);
    platform::deleteFile(previousFilePath(choice.path));
  }
  choice.heldPastMessage = true;
  return choice;
}

platform::OwnedFile openTempLog(const Timestamp& stamp) {
  std::string path = platform::temporaryFolder() + platform::kPathSeparator + kTempLogName;
  // The temporary folder may be shared with other users: never append to a file someone else planted.
  platform::OwnedFile tempLog(platform::openFileAppendOwn(path.c_str()));
  if (tempLog && wouldPassLimit(tempLog.get(), kTempLogEntryBytes)) {
    tempLog.reset();
    std::string previous = previousFilePath(path);
    bool kept = platform::moveFile(path.c_str(), previous.c_str());
    int error = kept ? 0 : std::max(platform::lastCRuntimeError(), 1);
    // A full temp log that cannot be kept is replaced by an empty one of this user's.
    bool fresh = kept || platform::OwnedFile(platform::createFileExclusive(path.c_str())) != nullptr;
    tempLog.reset(platform::openFileAppendOwn(path.c_str()));
    if (tempLog && fresh) writeStartedAfreshLine(tempLog.get(), stamp, previous, error);
  }
  if (!tempLog) {
    std::printf("Couldn't open temp log at %s\n", path.c_str());
    return nullptr;
  }
  if (hostSession.pluginName && hostSession.appTypeName) {
    std::fprintf(tempLog.get(), "---Started temp log at %s for %s / %s---\n", stamp.text,
                 hostSession.pluginName, hostSession.appTypeName);
  } else {
    std::fprintf(tempLog.get(), "---Started temp log at %s for unknown plugin name---\n", stamp.text);
  }
  std::fflush(tempLog.get());
  return tempLog;
}

void flushStreams(std::initializer_list<std::FILE*> streams) {
  for (std::FILE* stream : streams) {
    if (stream != nullptr) std::fflush(stream);
  }
}

void setLogFilePath(std::u16string_view path) {
  logFilePathLength = path.size() <= kLogPathCapacity ? path.size() : 0;
  std::copy_n(path.data(), logFilePathLength, logFilePath);
  logFilePath[logFilePathLength] = 0;
}

// The bytes of "(C++ <timestamp>) " before every entry.
constexpr uint64_t kPrefixBytes = 31;

std::string formatted(const char* format, va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Line ends count twice: text mode stores each as two bytes on Windows.
uint64_t lineEnds(std::string_view text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Steps after standard output: choose when needed, append the entry, report a failed open.
// Files are opened in the platform's text mode, which on POSIX stores "\n" as it is.
void writeToLogFile(const Timestamp& stamp, const char* format, va_list arguments) {
  std::string message = formatted(format, arguments);
  std::lock_guard lock(*logMutex);
  platform::OwnedFile tempLog;
  bool chosenForThisMessageOnly = false;
  std::u16string path(logFilePath, logFilePathLength);
  int openError = 0;
  if (path.empty()) {
    tempLog = openTempLog(stamp);
    LogFileChoice choice = chooseLogFile();
    path = choice.path;
    chosenForThisMessageOnly = !choice.heldPastMessage;
    if (tempLog)
      std::fprintf(tempLog.get(), "(C++ %s) Writing to log file at %s\n", stamp.text, logText(path).c_str());
    if (path.size() > kLogPathCapacity) openError = ENAMETOOLONG;
    setLogFilePath(path);
  }
  platform::OwnedFile logFile;
  if (openError == 0) {
    logFile = openWithinLimit(path, "a", kPrefixBytes + message.size() + lineEnds(message), stamp);
    if (!logFile) openError = platform::lastCRuntimeError();
  }
  if (logFile) {
    std::fprintf(logFile.get(), "(C++ %s) ", stamp.text);
    std::fwrite(message.data(), 1, message.size(), logFile.get());
  } else {
    std::string shownPath = logText(path);
    std::printf("(C++ %s) Could not open log file at %s because of error code %d\n", stamp.text,
                shownPath.c_str(), openError);
    if (tempLog) {
      std::fprintf(tempLog.get(), "(C++ %s) Could not open log file at %s because of error code %d\n",
                   stamp.text, shownPath.c_str(), openError);
    }
    setLogFilePath({});
  }
  // Only the streams this message wrote: flushing every stream would wait on a stream another thread
  // holds locked, such as standard input while it waits for a line.
  flushStreams({stdout, logFile.get(), tempLog.get()});
  if (chosenForThisMessageOnly) setLogFilePath({});
}

}  // namespace

void logMessage(const char* format, ...) {
  if (!format) return;
  try {
    Timestamp stamp = takeTimestamp();
    va_list arguments;
    va_start(arguments, format);
    va_list forFile;
    va_copy(forFile, arguments);
    std::printf("(C++ %s) ", stamp.text);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    try {
      writeToLogFile(stamp, format, forFile);
    } catch (...) {
      va_end(forFile);
      throw;
    }
    va_end(forFile);
  } catch (...) {
    // Logging never fails its caller; the standard-output copy is already written when this happens.
  }
}

int appendToLogFile(std::u16string_view path, std::string_view entry) {
  if (path.empty()) return ENOENT;
  try {
    Timestamp stamp = takeTimestamp();
    std::lock_guard lock(*logMutex);
    // Binary: the writer made its line ends itself.
    platform::OwnedFile file = openWithinLimit(path, "ab", entry.size(), stamp);
    if (!file) return std::max(platform::lastCRuntimeError(), 1);
    bool written = std::fwrite(entry.data(), 1, entry.size(), file.get()) == entry.size();
    written = std::fflush(file.get()) == 0 && written;
    return written ? 0 : EIO;
  } catch (...) {
    return ENOMEM;
  }
}

void resetLogFilePath() {
  std::lock_guard lock(*logMutex);
  setLogFilePath({});
}

std::u16string currentLogFilePath() {
  try {
    std::lock_guard lock(*logMutex);
    return std::u16string(logFilePath, logFilePathLength);
  } catch (...) {
    return {};
  }
}

jint JNICALL vmMessageHook(std::FILE* stream, const char* format, va_list arguments) {
  if (!format) return 0;
  if (platform::canWriteToStream(stream)) return std::vfprintf(stream, format, arguments);
  // No console behind the stream: the text goes to the debugger output, unchanged and unstamped.
  char narrow[kDebugTextBytes];
  int formatted = std::vsnprintf(narrow, sizeof narrow, format, arguments);
  if (formatted < 0) return formatted;
  size_t length = std::strlen(narrow);
  char16_t wide[kDebugTextBytes];
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(narrow[i]);
  wide[length] = 0;
  platform::outputDebugString(wide);
  return static_cast<int>(length);
}

// Each message is written through to the file and standard output before logMessage returns, so the
// line is on disk before the VM ends the process.
void JNICALL vmExitHook(jint status) {
  // Host threads that end from now on leave the VM alone: it is going with the process.
  vmOpenToEndingThreads.store(false);
  logMessage("The Java VM is ending the process with exit status %d\n", static_cast<int>(status));
}

void JNICALL vmAbortHook() {
  vmOpenToEndingThreads.store(false);
  logMessage("The Java VM is aborting the process\n");
}

std::string logText(std::u16string_view text) {
  if (text.empty()) return {};
  try {
    auto length = static_cast<int>(std::min<size_t>(text.size(), 0x3FFFFFFF));
    // In the code page of the narrow paths the same file holds, so that one file has one encoding.
    int needed =
        platform::wideCharToMultiByte(platform::kNarrowPathCodePage, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::string narrow(static_cast<size_t>(needed), '\0');
    int written = platform::wideCharToMultiByte(platform::kNarrowPathCodePage, 0, text.data(), length,
                                                narrow.data(), needed);
    narrow.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return narrow;
  } catch (...) {
    return {};
  }
}

std::string currentTimeText() {
  return takeTimestamp().text;
}

void setLogFileLimit(uint64_t bytes) {
  logFileLimit.store(bytes);
}

void restoreLogFileLimit() {
  logFileLimit.store(kLogFileLimit);
}

void setServerLogProbes(const ServerLogProbe& first, const ServerLogProbe& second) {
  std::lock_guard lock(*logMutex);
  delete[] serverProbeOverride;
  serverProbeOverride = new ServerLogProbe[2]{first, second};
}

void restoreServerLogProbes() {
  std::lock_guard lock(*logMutex);
  delete[] serverProbeOverride;
  serverProbeOverride = nullptr;
}

}  // namespace xplug
