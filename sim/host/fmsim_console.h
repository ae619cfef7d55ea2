// The plug-in's console as fmsim reads it: the module's and the Java side's log lines, which both write to
// the process's standard output. A thread reads them from a pipe, echoes them to standard error with
// --log and keeps those written while fmsim captures (one evaluation, the start-up), so that fmsim can
// show beside an error code what the plug-in said about it.
#ifndef FMSIM_FMSIM_CONSOLE_H
#define FMSIM_FMSIM_CONSOLE_H

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fmsim_platform.h"

namespace fmsim {

// fmsim's markers in the console's bytes: "\x02fmsim:" + a command letter + a decimal number + "\x03",
// control characters no log line holds, each written whole in one write (far below the pipe's atomic
// size), so that it never mixes with other output. 'B' begins a capture, 'E' ends it, 'S' only marks a
// place, 'Q' ends the reader.
struct ConsoleMarker {
  char command = 0;
  uint64_t number = 0;
};
std::string consoleMarkerText(ConsoleMarker marker);

// Splits the console's bytes, as they come through the pipe in pieces of any size, into text and markers.
class ConsoleScanner {
 public:
  // Calls `text` and `marker` in the order of the bytes; the start of a marker not yet whole waits for
  // the next piece.
  template <typename OnText, typename OnMarker>
  void feed(std::string_view piece, OnText&& text, OnMarker&& marker) {
    pending_.append(piece);
    size_t done = 0;
    while (done < pending_.size()) {
      ConsoleMarker found;
      size_t length = 0;
      const size_t at = nextMarker(done, found, length);
      if (at > done) text(std::string_view(pending_).substr(done, std::min(at, pending_.size()) - done));
      if (at >= pending_.size() || length == 0) {
        done = std::min(at, pending_.size());
        break;
      }
      done = at + length;
      marker(found);
    }
    pending_.erase(0, done);
  }
  // What is left when the bytes end: the start of a marker that never became whole, as text.
  std::string rest() { return std::move(pending_); }

 private:
  // The position of the next marker from `from`, with its length; the size when there is none; the
  // position with length 0 for a marker not yet whole.
  size_t nextMarker(size_t from, ConsoleMarker& marker, size_t& length) const;

  std::string pending_;
};

// Made once, on fmsim's main thread, before the module is loaded; its methods are called from that
// thread, but for catchUp().
class Console {
 public:
  // Takes over the process's standard output: results go to results(), the console to the reader.
  explicit Console(bool echo);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  std::FILE* results() const { return results_; }
  bool echoes() const { return echo_; }

  // What is written to the console from now on is kept (what an earlier capture kept is dropped).
  void beginCapture();
  // Stops keeping. With `collect` it waits until the reader has seen everything written before the call
  // and returns what was kept; without, it returns nothing at once (a marker in the pipe ends the
  // capture in its place).
  std::string endCapture(bool collect);
  // With --log: waits until what was written so far is echoed, so that a line fmsim writes to standard
  // error next comes after it, as when the console wrote there itself. Any thread; without --log
  // nothing.
  void catchUp();
  // Waits until everything written so far is echoed, ends the reader and gives standard output back:
  // to standard error with --log, else nowhere. Later calls do nothing.
  void finish();

 private:
  // Writes a marker through the pipe, in line with the console's output, and returns its number; 0 when
  // it could not be written.
  uint64_t mark(char command);
  void waitFor(uint64_t number);
  void read();
  void handle(ConsoleMarker marker);
  void emit(std::string_view text);

  const bool echo_;
  ConsolePipe pipe_;
  std::FILE* results_ = nullptr;
  bool reads_ = false;  // set before the reader starts; whether there is a pipe and a reader
  std::thread reader_;

  // Markers are numbered and written in order under this lock, so that they reach the reader in order.
  std::mutex markMutex_;
  uint64_t nextMark_ = 0;
  bool finished_ = false;

  std::mutex mutex_;
  std::condition_variable seen_;
  uint64_t lastSeen_ = 0;
  bool readerEnded_ = false;
  bool quitSeen_ = false;  // reader thread only
  bool capturing_ = false;
  std::string captured_;
  bool truncated_ = false;
};

// catchUp() of the console fmsim made, for fmsim's diagnostics on standard error (a trace line, a script
// start, a message box). Any thread.
void catchUpConsole();

// What the console shows of a failure, ready to print beside it: each log message without its time
// stamp ("(Java) ...", "(C++) ..."), the lines that follow a message (an exception's class and message,
// its causes) indented under it, the frames of a stack trace left out and counted.
struct ConsoleSummary {
  std::vector<std::string> lines;
  size_t framesLeftOut = 0;
};
// `skip` decides, for each log message (without its stamp), whether it and its lines are left out.
ConsoleSummary summarizeConsole(std::string_view text, bool (*skip)(std::string_view message) = nullptr);
// Whether a module line is one every start-up logs (the VM's options, where the runtime was found, ...):
// not a reason for a start-up that failed.
bool isRoutineStartupMessage(std::string_view message);

}  // namespace fmsim

#endif  // FMSIM_FMSIM_CONSOLE_H
