// fmsim's reading of the plug-in's console: its markers found in pieces of any size, and what it shows
// of what a failed call or start-up logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmsim_console.h"

namespace xplug::testing {
namespace {

// Text and markers in the order the scanner gave them: "[B1]" for a marker.
std::string scanInPieces(const std::string& bytes, size_t pieceSize) {
  // The scanner keeps state between feed calls, so a marker split across two pieces is still
  // reported whole.
  fmsim::ConsoleScanner scanner;
  std::string seen;
  // substr makes the last piece shorter when the size does not divide evenly.
  for (size_t at = 0; at < bytes.size(); at += pieceSize) {
    scanner.feed(
        std::string_view(bytes).substr(at, pieceSize), [&](std::string_view text) { seen.append(text); },
        [&](fmsim::ConsoleMarker marker) {
          seen.append(1, '[').append(1, marker.command).append(std::to_string(marker.number)).append(1, ']');
        });
  }
  // rest() hands back bytes the scanner still holds at the end, such as the start of a marker that
  // never finished.
  return seen + scanner.rest();
}

TEST(FmsimConsole, FindsMarkersCutAnywhereBetweenPieces) {
  // The stray \x02 and the look-alike between the real markers must come out unchanged as text,
  // and the 14-digit number checks that a marker's number is not limited to 32 bits.
  const std::string bytes = "(C++ t) one\n" + fmsim::consoleMarkerText({'B', 7}) + "(Java t) two\n" +
                            fmsim::consoleMarkerText({'E', 12345678901234}) +
                            "\x02 not a marker\002fmsim:X1\x03" + fmsim::consoleMarkerText({'S', 8}) + "tail";
  const std::string expected =
      "(C++ t) one\n[B7](Java t) two\n[E12345678901234]\x02 not a marker\002fmsim:X1\x03[S8]tail";
  // Every piece size from 1 to the whole text is tried, so each marker is cut at every possible
  // position.
  for (size_t pieceSize = 1; pieceSize <= bytes.size(); ++pieceSize) {
    EXPECT_EQ(scanInPieces(bytes, pieceSize), expected) << "pieces of " << pieceSize;
  }
}

TEST(FmsimConsole, AMarkerThatNeverEndsIsText) {
  // Only the first 9 characters of a marker are kept. Fed in pieces of 2, they stay pending until
  // the end, and rest() returns them as text.
  const std::string cut = fmsim::consoleMarkerText({'Q', 3}).substr(0, 9);
  EXPECT_EQ(scanInPieces("end " + cut, 2), "end " + cut);
}

// Timestamps are dropped from the "(C++ ...)" and "(Java ...)" prefixes, and trailing \r is
// trimmed. Lines without a prefix are indented two spaces, while "\tat" frames and "\t... 12 more"
// are left out.
TEST(FmsimConsole, SummaryShowsMessagesAndExceptionsWithoutFrames) {
  const std::string logged =
      "(C++ Sun Dec 13 08:13:00 2026) The call of function 3 failed\n"
      "(Java Sun Dec 13 08:13:00 UTC 2026) The function FT_Pattern failed\r\n"
      "java.util.regex.PatternSyntaxException: Unclosed group near index 3\r\n"
      "(ab\r\n"
      "\tat java.base/java.util.regex.Pattern.error(Pattern.java:2028)\r\n"
      "\tat java.base/java.util.regex.Pattern.accept(Pattern.java:1878)\r\n"
      "Caused by: java.io.IOException: disk\r\n"
      "\t... 12 more\r\n"
      "printed by the plug-in itself\n";
  const fmsim::ConsoleSummary summary = fmsim::summarizeConsole(logged);
  EXPECT_EQ(summary.lines, (std::vector<std::string>{
                               "(C++) The call of function 3 failed",
                               "(Java) The function FT_Pattern failed",
                               "  java.util.regex.PatternSyntaxException: Unclosed group near index 3",
                               "  (ab",
                               "  Caused by: java.io.IOException: disk",
                               "  printed by the plug-in itself",
                           }));
  // The 3 is the two "\tat" frames plus the "\t... 12 more" line.
  EXPECT_EQ(summary.framesLeftOut, 3u);
}

// A \r inside a message splits it, and the second part becomes an indented line of its own.
TEST(FmsimConsole, AReturnInsideAMessageStartsALine) {
  const fmsim::ConsoleSummary summary =
      fmsim::summarizeConsole("(Java t) The function F returned error 7: first\rsecond\n");
  EXPECT_EQ(summary.lines,
            (std::vector<std::string>{"(Java) The function F returned error 7: first", "  second"}));
}

TEST(FmsimConsole, StartupReasonsLeaveOutWhatEveryStartupLogs) {
  const std::string logged =
      "(C++ Sun Dec 13 08:13:00 2026)  *** INIT for Hello_FMPro at <time>, headless mode 0\n"
      "(C++ Sun Dec 13 08:13:00 2026) Found JVM dll at /jdk/lib/server/libjvm.so\n"
      "(C++ Sun Dec 13 08:13:00 2026) No existing JVM found; creating one.\n"
      "(C++ Sun Dec 13 08:13:00 2026) 0: -Djava.util.logging.config.file=/tmp/logging.properties\n"
      "(C++ Sun Dec 13 08:13:00 2026) 12: -Xmx512m\n"
      "(C++ Sun Dec 13 08:13:00 2026) Enabling headless mode\n"
      "(C++ Sun Dec 13 08:13:00 2026) JVM started successfully - jvm references is 1\n"
      "(C++ Sun Dec 13 08:13:00 2026) writeAttachedJarFile(): writing jar /tmp/Hello.jar\n"
      "(Java Sun Dec 13 08:13:00 UTC 2026) Could not load the plug-in class a.B from /tmp/Hello.jar\n"
      "java.lang.ClassNotFoundException: a.B\n"
      "\tat java.base/java.lang.Class.forName0(Native Method)\n"
      "(Java Sun Dec 13 08:13:00 UTC 2026) The plug-in could not be loaded; it stays disabled\n"
      "(C++ Sun Dec 13 08:13:00 2026) Returning kDoNotEnable(-2) and detaching JVM\n";
  // The filter is passed as a function pointer. It drops the INIT, JVM, option, headless and
  // jar-writing lines, but keeps the exception line after the class message; its frame is still
  // dropped.
  const fmsim::ConsoleSummary summary = fmsim::summarizeConsole(logged, &fmsim::isRoutineStartupMessage);
  EXPECT_EQ(summary.lines, (std::vector<std::string>{
                               "(Java) Could not load the plug-in class a.B from /tmp/Hello.jar",
                               "  java.lang.ClassNotFoundException: a.B",
                               "(Java) The plug-in could not be loaded; it stays disabled",
                               "(C++) Returning kDoNotEnable(-2) and detaching JVM",
                           }));
}

}  // namespace
}  // namespace xplug::testing
