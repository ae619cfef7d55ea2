/*
 * Runs fmsim's console reader. Console routes standard output into a pipe, and a reader thread
 * feeds the bytes through ConsoleScanner. Text is echoed to standard error when echo is on, and
 * text arriving between 'B' and 'E' markers is appended to a capture buffer. The main thread
 * writes numbered markers into the same pipe with mark(), then blocks in waitFor() until the
 * reader has handled that number; this is how endCapture, catchUp and finish know that all earlier
 * output has been processed. mutex_ guards the state the reader shares with waiters, and
 * markMutex_ orders the marker writes.
 */
#include "fmsim_console.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace fmsim {
namespace {

constexpr std::string_view kMarkerStart = "\002fmsim:";
constexpr char kMarkerEnd = '\x03';
constexpr size_t kMarkerMaxDigits = 20;
// A call that logs more than this keeps its first part: enough for any message and its causes.
constexpr size_t kCaptureLimit = 256 * 1024;

// The console fmsim made, while its reader runs.
std::atomic<Console*> processConsole{nullptr};

enum class MarkerScan { whole, partial, none };

// Reads a marker at the start of `text`: its command, its number and its length.
MarkerScan scanMarker(std::string_view text, ConsoleMarker& marker, size_t& length) {
  // Compares only the bytes present, so a piece ending in "\002fm" reports partial and waits for
  // more instead of becoming text.
  const size_t prefix = std::min(text.size(), kMarkerStart.size());
  if (text.substr(0, prefix) != kMarkerStart.substr(0, prefix)) return MarkerScan::none;
  // The whole prefix is there, but the command letter is not yet.
  if (text.size() <= kMarkerStart.size()) return MarkerScan::partial;
  marker.command = text[kMarkerStart.size()];
  // Only the four known letters count; the prefix followed by any other byte stays text.
  if (std::string_view("BESQ").find(marker.command) == std::string_view::npos) return MarkerScan::none;
  marker.number = 0;
  const size_t digitsStart = kMarkerStart.size() + 1;
  size_t i = digitsStart;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // At most 20 digits are read; a longer run is not a marker.
    if (i - digitsStart >= kMarkerMaxDigits) return MarkerScan::none;
    marker.number = marker.number * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // The digits run to the end of the bytes, so the terminator may come in the next piece.
  if (i == text.size()) return MarkerScan::partial;
  // An empty number, or any byte other than the terminator after the digits, means no marker:
  // "\002fmsim:B\003" is text.
  if (text[i] != kMarkerEnd || i == digitsStart) return MarkerScan::none;
  // The length includes the terminator: "\002fmsim:S42\003" is 7 + 1 + 2 + 1 = 11 bytes.
  length = i + 1;
  return MarkerScan::whole;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "(C++ <time>) message" or "(Java <time>) message": the source and the message.
bool splitLogLine(std::string_view line, std::string_view& source, std::string_view& message) {
  for (std::string_view candidate : {std::string_view("C++"), std::string_view("Java")}) {
    // Requires "(", the source name and a space; the time stamp then runs up to the first ") ".
    if (line.size() > candidate.size() + 2 && line[0] == '(' && startsWith(line.substr(1), candidate) &&
        line[candidate.size() + 1] == ' ') {
      const size_t close = line.find(") ", candidate.size() + 2);
      // A line opening "(C++ " with no ") " is not a log line, and "Java" is not tried for it.
      if (close == std::string_view::npos) return false;
      source = candidate;
      message = line.substr(close + 2);
      return true;
    }
  }
  return false;
}

// A frame of a Java stack trace: "\tat ..." or "\t... N more" (indented further in suppressed traces).
bool isStackFrame(std::string_view line) {
  const size_t text = line.find_first_not_of(" \t");
  // A frame must be indented; an unindented "at ..." is an ordinary line.
  if (text == 0 || text == std::string_view::npos) return false;
  std::string_view rest = line.substr(text);
  if (startsWith(rest, "at ")) return true;
  if (!startsWith(rest, "... ")) return false;
  rest.remove_prefix(4);
  size_t digits = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
  // Matches, for example, "\t... 12 more".
  return digits > 0 && rest.substr(digits) == " more";
}

}  // namespace

std::string consoleMarkerText(ConsoleMarker marker) {
  // {'S', 5} gives "\002fmsim:S5\003".
  return std::string(kMarkerStart) + marker.command + std::to_string(marker.number) + kMarkerEnd;
}

size_t ConsoleScanner::nextMarker(size_t from, ConsoleMarker& marker, size_t& length) const {
  // Tries each \002 from `from`; a \002 that starts no marker is passed over and stays in the
  // text.
  for (size_t at = pending_.find(kMarkerStart[0], from); at != std::string::npos;
       at = pending_.find(kMarkerStart[0], at + 1)) {
    length = 0;
    switch (scanMarker(std::string_view(pending_).substr(at), marker, length)) {
      case MarkerScan::whole:
      case MarkerScan::partial:
        // A partial marker comes back with length 0, which feed takes as the point to stop and
        // keep the rest.
        return at;
      case MarkerScan::none:
        break;
    }
  }
  length = 0;
  return pending_.size();
}

Console::Console(bool echo) : echo_(echo) {
  results_ = separateResults(echo, pipe_);
  // With no read end, no reader starts and reads_ stays false, so capture and catch-up calls
  // return at once.
  if (pipe_.read < 0) return;
  reads_ = true;
  reader_ = std::thread([this] { read(); });
  // Published only once the reader runs, for catchUpConsole.
  processConsole.store(this);
}

Console::~Console() {
  finish();
}

uint64_t Console::mark(char command) {
  // The module's lines may still sit in the C library's buffer of standard output.
  std::fflush(stdout);
  std::lock_guard<std::mutex> lock(markMutex_);
  // After a 'Q' no more markers are written; 0 tells callers not to wait.
  if (finished_) return 0;
  // Numbering under the lock keeps numbers rising in pipe order, which the >= test in waitFor
  // relies on.
  const uint64_t number = ++nextMark_;
  const std::string marker = consoleMarkerText({command, number});
  if (!writeConsolePipe(pipe_.write, marker.data(), marker.size())) return 0;
  if (command == 'Q') finished_ = true;
  return number;
}

void Console::waitFor(uint64_t number) {
  std::unique_lock<std::mutex> lock(mutex_);
  // readerEnded_ lets a waiter return when the pipe ends before its marker is read.
  seen_.wait(lock, [&] { return lastSeen_ >= number || readerEnded_; });
}

void Console::beginCapture() {
  if (!reads_) return;
  mark('B');
}

std::string Console::endCapture(bool collect) {
  if (!reads_) return {};
  // Without collect, the 'E' marker alone ends the capture at its place in the stream.
  const uint64_t number = mark('E');
  if (!collect) return {};
  // A number of 0 means the marker was not written, so there is nothing to wait for; what was kept
  // so far is returned.
  if (number != 0) waitFor(number);
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = std::move(captured_);
  // A moved-from string's contents are unspecified, so it is cleared explicitly.
  captured_.clear();
  // truncated_ is reset only by the next 'B'.
  if (truncated_) text += "\n(fmsim kept only the first part of what was logged)\n";
  return text;
}

void Console::catchUp() {
  if (!echo_ || !reads_) return;
  const uint64_t number = mark('S');
  if (number != 0) waitFor(number);
}

void Console::finish() {
  if (!reader_.joinable()) return;
  // Cleared first, so later catchUpConsole calls no longer reach this console.
  processConsole.store(nullptr);
  const uint64_t number = mark('Q');
  if (number != 0) {
    // The 'Q' stops the reader's loop, so the join returns.
    waitFor(number);
    reader_.join();
  } else {
    // The pipe cannot take the marker: the reader is left to end with the process.
    reader_.detach();
  }
  std::lock_guard<std::mutex> lock(markMutex_);
  // Also set on the detach path, where mark failed and left finished_ false, so that later marks
  // return 0.
  finished_ = true;
  closeConsolePipe(echo_, pipe_);
  std::fflush(results_);
}

void catchUpConsole() {
  if (Console* console = processConsole.load()) console->catchUp();
}

void Console::read() {
  ConsoleScanner scanner;
  char buffer[4096];
  // quitSeen_, set by handle on 'Q', stops reading before the next read; the rest of the current
  // piece is still scanned.
  while (!quitSeen_) {
    const long count = readConsolePipe(pipe_.read, buffer, sizeof buffer);
    // The end of the pipe or a read error also ends the reader.
    if (count <= 0) break;
    scanner.feed(
        std::string_view(buffer, static_cast<size_t>(count)), [this](std::string_view text) { emit(text); },
        [this](ConsoleMarker marker) { handle(marker); });
  }
  // A marker start that never completed is emitted as ordinary text.
  emit(scanner.rest());
  std::lock_guard<std::mutex> lock(mutex_);
  readerEnded_ = true;
  seen_.notify_all();
}

void Console::handle(ConsoleMarker marker) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (marker.command == 'B') {
    // A new capture drops whatever an earlier one kept without collecting it.
    captured_.clear();
    truncated_ = false;
    capturing_ = true;
  } else if (marker.command == 'E' || marker.command == 'Q') {
    capturing_ = false;
    quitSeen_ = marker.command == 'Q';
  }
  // Every marker, 'S' included, advances lastSeen_ and wakes waitFor.
  lastSeen_ = marker.number;
  seen_.notify_all();
}

void Console::emit(std::string_view text) {
  if (text.empty()) return;
  if (echo_) {
    // Echo happens before the capture check, so all text is echoed, captured or not.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!capturing_) return;
  // Room is 0 once the limit is reached. With 262000 bytes kept, a 500-byte piece adds 144 bytes
  // and sets truncated_.
  const size_t room = kCaptureLimit - std::min(kCaptureLimit, captured_.size());
  if (text.size() > room) truncated_ = true;
  captured_.append(text.substr(0, room));
}

ConsoleSummary summarizeConsole(std::string_view text, bool (*skip)(std::string_view message)) {
  ConsoleSummary summary;
  // keeping carries a message's verdict to the lines under it, until the next log line.
  bool keeping = true;
  while (!text.empty()) {
    // Lines end in "\n" or "\r\n"; a lone "\r" (a return in FileMaker text) also starts a line.
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // "\r\n" counts as one line end: for "a\r\nb", line is "a" and next is 3.
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() && text[next] == '\n')
      ++next;
    text.remove_prefix(next);
    std::string_view source;
    std::string_view message;
    if (splitLogLine(line, source, message)) {
      keeping = skip == nullptr || !skip(message);
      if (keeping) {
        // Drops the time stamp: "(Java 12:00) boom" becomes "(Java) boom".
        std::string shown(1, '(');
        shown.append(source).append(") ").append(message);
        summary.lines.push_back(std::move(shown));
      }
    } else if (!keeping || line.find_first_not_of(" \t") == std::string_view::npos) {
      continue;
    } else if (isStackFrame(line)) {
      ++summary.framesLeftOut;
    } else {
      // Other lines lose their leading blanks and are indented by two spaces under their message.
      std::string shown(2, ' ');
      shown.append(line.substr(line.find_first_not_of(" \t")));
      summary.lines.push_back(std::move(shown));
    }
  }
  return summary;
}

bool isRoutineStartupMessage(std::string_view message) {
  const size_t start = message.find_first_not_of(' ');
  // A blank message counts as routine.
  if (start == std::string_view::npos) return true;
  message.remove_prefix(start);
  static constexpr std::string_view kRoutine[] = {"*** INIT for ",
                                                  "Found JVM dll at ",
                                                  "No existing JVM found; creating one.",
                                                  "JVM started successfully",
                                                  "writeAttachedJarFile(): writing jar ",
                                                  "Finished reading metadata",
                                                  "Enabling ",
                                                  "Forcing headless mode",
                                                  "Found custom memory file",
                                                  "The Java VM waits for a debugger"};
  for (std::string_view routine : kRoutine) {
    if (startsWith(message, routine)) return true;
  }
  // The VM's options, numbered: "0: -Djava.util.logging.config.file=...".
  size_t digits = 0;
  while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits]))) ++digits;
  // "12: -Xmx512m" is routine; "12:00 ..." is not, because ": " must follow the digits.
  return digits > 0 && startsWith(message.substr(digits), ": ");
}

}  // namespace fmsim
