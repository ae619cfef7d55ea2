// The log writer: where messages go, what the temp log records, and how failures are reported.
#include "log/plugin_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "log_fixture.h"
#include "platform/platform.h"

namespace xplug {
namespace {

using xplug::testing::readFile;

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Adds two helpers to the shared log fixture. By this point the fixture has already pointed the
// documents folder, TEMP and both server probes into the test's own folder and reset both host
// names to "Unknown", so each test starts with no log files and no remembered log path.
class PluginLogTest : public testing::LogFixture {
 protected:
  // The log writer builds the plug-in's own file name from these two names ("Foo" and "Server"
  // give Foo_Server.log). TearDown restores the saved session, so a test may change them freely.
  void startAs(const char* pluginName, const char* appTypeName) {
    hostSession.pluginName = pluginName;
    hostSession.appTypeName = appTypeName;
  }
  // Counts overlapping matches too, because each search starts one past the previous match: "aa"
  // occurs 3 times in "aaaa".
  size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
  }
};

// Each logMessage call writes its text exactly as formatted, with no line end added, so "no line
// end" runs straight into the next entry's stamp. Standard output and the shared log receive the
// same bytes.
TEST_F(PluginLogTest, EntryIsStampedOnStandardOutputAndInTheFile) {
  CaptureStdout();
  logMessage("value %d of %s\n", 7, "seven");
  logMessage("no line end");
  logMessage("next\n");
  std::string out = GetCapturedStdout();
  // The stamp has the ctime shape (weekday, month, space-padded day, time, year). Replacing it
  // with a fixed "(C++ T) " lets the comparison ignore the clock.
  std::regex entry(
      R"(\(C\+\+ [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\) )");
  std::string expectedShape = "(C++ T) value 7 of seven\n(C++ T) no line end(C++ T) next\n";
  EXPECT_EQ(std::regex_replace(out, entry, "(C++ T) "), expectedShape);
  EXPECT_EQ(std::regex_replace(readFile(sharedLog()), entry, "(C++ T) "), expectedShape);
}

TEST_F(PluginLogTest, CurrentTimeTextHasTheCtimeForm) {
  std::string text = currentTimeText();
  // 24 characters is ctime's text without its newline: 3+1+3+1+2+1+8+1+4.
  EXPECT_EQ(text.size(), 24u);
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4})")))
      << text;
}

// With the application type "Unknown", no path is remembered, so every message chooses its file
// again. Each choice writes a header and a "Writing to log file at" line to the temp log: two
// messages give four temp lines.
TEST_F(PluginLogTest, UnknownApplicationTypeWritesTheSharedLogAndChoosesAgainEachMessage) {
  logMessage("first\n");
  EXPECT_TRUE(currentLogFilePath().empty());
  logMessage("second\n");
  EXPECT_EQ(entries(readFile(sharedLog())), (std::vector<std::string>{"first", "second"}));
  std::string header = "---Started temp log at ";
  std::vector<std::string> temp = entries(readFile(tempLog()));
  ASSERT_EQ(temp.size(), 4u);
  // Entries 0 and 2 are the two headers, and each is followed by the choice it led to.
  for (int i : {0, 2}) {
    EXPECT_EQ(temp[i].rfind(header, 0), 0u);
    EXPECT_NE(temp[i].find(" for Unknown / Unknown---"), std::string::npos) << temp[i];
    EXPECT_EQ(temp[i + 1], "Writing to log file at " + sharedLog());
  }
  // The message text itself never reaches the temp log.
  EXPECT_EQ(readFile(tempLog()).find("first"), std::string::npos);
}

// On its first message, a known type deletes an own log left from before and leaves the shared log
// untouched. The path is then remembered, so the second message makes no new choice and the temp
// log gets one header only.
TEST_F(PluginLogTest, KnownApplicationTypeStartsThePluginsOwnFileAfresh) {
  std::filesystem::create_directories(logFolder());
  std::ofstream(logFolder() + "Foo_Server.log") << "left by an earlier run\n";
  std::ofstream(sharedLog()) << "kept\n";
  startAs("Foo", "Server");
  logMessage("one\n");
  logMessage("two\n");
  std::string ownLog = logFolder() + "Foo_Server.log";
  EXPECT_EQ(entries(readFile(ownLog)), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(currentLogFilePath(), wide(ownLog));
  EXPECT_EQ(readFile(sharedLog()), "kept\n");
  std::string temp = readFile(tempLog());
  EXPECT_EQ(countOf(temp, "---Started temp log at "), 1u);
  EXPECT_NE(temp.find(" for Foo / Server---"), std::string::npos);

  // After a reset (shutdown) the next message deletes and restarts the file.
  resetLogFilePath();
  // The reset clears the remembered path, so the next message chooses again, which deletes and
  // restarts the own file and adds a second header.
  EXPECT_TRUE(currentLogFilePath().empty());
  logMessage("three\n");
  EXPECT_EQ(entries(readFile(ownLog)), (std::vector<std::string>{"three"}));
  EXPECT_EQ(countOf(readFile(tempLog()), "---Started temp log at "), 2u);

  // The previous file of a full log goes with it: it only holds the earlier lines of the same run.
  std::ofstream(logFolder() + "Foo_Server.1.log") << "an earlier run's\n";
  // A restart also deletes the ".1.log" previous file, even one written outside the current run.
  resetLogFilePath();
  logMessage("four\n");
  EXPECT_FALSE(std::filesystem::exists(logFolder() + "Foo_Server.1.log"));
}

// The numbers of the "message <n> ..." lines of a log, in order.
std::vector<int> messageNumbers(const std::vector<std::string>& lines) {
  std::vector<int> numbers;
  for (const std::string& line : lines) {
    // stoi reads the digits after "message " and stops at the space, so "message 007 xxx" gives 7.
    if (line.rfind("message ", 0) == 0) numbers.push_back(std::stoi(line.substr(8)));
  }
  return numbers;
}

// Each message is 84 bytes: a 31-byte stamp, 12 for "message NNN ", 40 x's and a newline. A
// 2000-byte limit therefore holds about 23 messages, and 120 messages roll the file several times.
TEST_F(PluginLogTest, EachLogFileIsStartedAfreshAtItsLimitKeepingOnePreviousFile) {
  constexpr uint64_t kLimit = 2000;
  constexpr int kMessages = 120;
  struct Case {
    const char* name;
    const char* pluginName;
    const char* appTypeName;
    std::string file;
    std::string previous;
  };
  const Case cases[] = {
      {"the plug-in's own log", "Foo", "FMPro", logFolder() + "Foo_FMPro.log",
       logFolder() + "Foo_FMPro.1.log"},
      {"miscellaneous.log", "Unknown", "Unknown", sharedLog(), logFolder() + "miscellaneous.1.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path, the log folder and the temp log are all cleared so that the second case sees none
    // of the first case's files. The temp log checked after the loop is then the shared-log case's
    // alone.
    resetLogFilePath();
    std::error_code ignored;
    std::filesystem::remove_all(logFolder(), ignored);
    std::filesystem::remove(tempLog(), ignored);
    startAs(c.pluginName, c.appTypeName);
    // The limit stays in force until the fixture's TearDown restores it.
    setLogFileLimit(kLimit);
    for (int i = 0; i < kMessages; ++i) logMessage("message %03d %s\n", i, std::string(40, 'x').c_str());

    ASSERT_TRUE(std::filesystem::exists(c.previous));
    EXPECT_LE(std::filesystem::file_size(c.file), kLimit);
    EXPECT_LE(std::filesystem::file_size(c.previous), kLimit);
    std::vector<std::string> current = entries(readFile(c.file));
    ASSERT_FALSE(current.empty());
    // A rolled file always opens with the notice that names its previous file.
    EXPECT_EQ(current[0],
              "The log file reached its limit of 2000 bytes; its earlier lines are kept in " + c.previous);
    // The two files hold the newest messages without a gap, the last one included.
    std::vector<int> numbers = messageNumbers(entries(readFile(c.previous)));
    // Previous lines come before current ones, and together their numbers must run without a gap
    // up to 119. So no message is lost at a roll, and anything older than the one previous file is
    // gone.
    for (int n : messageNumbers(current)) numbers.push_back(n);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kMessages - 1);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  }

  // The temp log, which the shared log's messages fill with a choice each, is capped the same way.
  const std::string previousTemp = temp_ + "/Kvttemp.1.log";
  // The temp log rolls to Kvttemp.1.log in the same way.
  ASSERT_TRUE(std::filesystem::exists(previousTemp));
  EXPECT_LE(std::filesystem::file_size(tempLog()), kLimit);
  std::vector<std::string> temp = entries(readFile(tempLog()));
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp[0],
            "The log file reached its limit of 2000 bytes; its earlier lines are kept in " + previousTemp);
  // Equal counts of headers and choice lines in the previous temp file show that each choice made
  // it into the file whole.
  EXPECT_EQ(countOf(readFile(previousTemp), "---Started temp log at "),
            countOf(readFile(previousTemp), "Writing to log file at "));
}

// Odd numbers come from the bridge through appendToLogFile and even ones from logMessage. Both
// count toward the same limit, so one unbroken run ending at 100 means neither writer loses a line
// when the other rolls the file.
TEST_F(PluginLogTest, TheBridgesEntriesShareTheLimitWithTheModulesMessages) {
  startAs("Foo", "FMPro");
  logMessage("message %03d first\n", 0);
  const std::string file = logFolder() + "Foo_FMPro.log";
  // The path is read only after the first message, because only a message makes the writer
  // remember it.
  const std::u16string path = currentLogFilePath();
  ASSERT_EQ(path, wide(file));
  // The limit is set after the first entry, so it applies only to the writes that follow.
  setLogFileLimit(1500);
  for (int i = 1; i < 100; i += 2) {
    // The bridge's lines come whole, with their own stamp and line ends.
    EXPECT_EQ(appendToLogFile(path, "message " + std::to_string(i) + " from Java\n"), 0);
    logMessage("message %03d from C++\n", i + 1);
  }
  EXPECT_LE(std::filesystem::file_size(file), 1500u);
  EXPECT_LE(std::filesystem::file_size(logFolder() + "Foo_FMPro.1.log"), 1500u);
  std::vector<int> numbers = messageNumbers(entries(readFile(logFolder() + "Foo_FMPro.1.log")));
  for (int n : messageNumbers(entries(readFile(file)))) numbers.push_back(n);
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 100);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  // A file that cannot be opened is told to the bridge, which reports it itself.
  EXPECT_NE(appendToLogFile(wide(root_ + "/no-such-folder/x.log"), "line\n"), 0);
  // An empty path is refused too.
  EXPECT_NE(appendToLogFile(u"", "line\n"), 0);
}

// When the full file cannot be renamed to its previous name, the writer empties it and writes a
// notice with a nonzero error code. Before matching, regex_replace escapes the regex special
// characters in the path, such as the dots in ".1.log".
TEST_F(PluginLogTest, AFullLogThatCannotBeKeptIsEmptiedAndSaysSo) {
  startAs("Foo", "FMPro");
  logMessage("message %03d\n", 0);
  // Something that is no file stands where the previous file would go.
  const std::string previous = logFolder() + "Foo_FMPro.1.log";
  // A non-empty directory now holds the previous file's name, so renaming the full file onto it
  // fails.
  std::filesystem::create_directories(previous + "/occupied");
  setLogFileLimit(600);
  for (int i = 1; i <= 40; ++i) logMessage("message %03d %s\n", i, std::string(20, 'y').c_str());
  const std::string file = logFolder() + "Foo_FMPro.log";
  EXPECT_LE(std::filesystem::file_size(file), 600u);
  std::vector<std::string> lines = entries(readFile(file));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("The log file reached its limit of 600 bytes and could not be "
                           "kept as " +
                           std::regex_replace(previous, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"( \(error code [1-9][0-9]*\); its earlier lines are gone)")))
      << lines[0];
  // Messages written after the emptying still arrive.
  EXPECT_EQ(lines.back(), "message 040 " + std::string(20, 'y'));
  EXPECT_TRUE(std::filesystem::is_directory(previous + "/occupied"));
}

// A missing name, an empty one, dot names, separators, a colon and a line break all send the
// message to the shared log, and none of them leaves a remembered path.
TEST_F(PluginLogTest, PluginNamesThatCouldLeaveTheLogFolderUseTheSharedLog) {
  const char* names[] = {nullptr, "", "..", ".", "../escape", "a/b", "a\\b", "c:d", "line\nbreak"};
  for (const char* name : names) {
    SCOPED_TRACE(name ? name : "(absent)");
    startAs(name, "FMPro");
    logMessage("hello\n");
    EXPECT_EQ(entries(readFile(sharedLog())), std::vector<std::string>{"hello"});
    EXPECT_TRUE(currentLogFilePath().empty());
    // Removing the shared log each round lets the next round expect exactly one entry.
    std::filesystem::remove(sharedLog());
  }
  // Nothing but the shared log was ever created.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    // The shared log was removed each round, so only temp logs and directories may remain under
    // the test folder.
    EXPECT_TRUE(entry.path().filename() == "Kvttemp.log" || entry.is_directory()) << entry.path();
  }
  // An absent name is reported as such in the temp log.
  EXPECT_NE(readFile(tempLog()).find("for unknown plugin name---"), std::string::npos);
}

TEST_F(PluginLogTest, MissingDocumentsFolderFallsBackToTheServerLogFolders) {
  simdesktop::deleteRegistryValue(simdesktop::RegistryRoot::currentUser, testing::kShellFolders, u"Personal");
  std::filesystem::create_directories(root_ + "/server2");
  std::ofstream(root_ + "/server2/Event.log") << "";
  startAs("Foo", "Server");
  logMessage("second probe\n");
  EXPECT_EQ(entries(readFile(root_ + "/server2/KvtPlugin Logs/Foo_Server.log")),
            std::vector<std::string>{"second probe"});

  // The first probe wins when both are there.
  std::filesystem::create_directories(root_ + "/server1");
  std::ofstream(root_ + "/server1/Event.log") << "";
  // The reset forces a fresh choice, which now finds the first probe.
  resetLogFilePath();
  logMessage("first probe\n");
  EXPECT_EQ(entries(readFile(root_ + "/server1/KvtPlugin Logs/Foo_Server.log")),
            std::vector<std::string>{"first probe"});
}

// Each of these values makes the writer fall back to the first probe. The long text is "/" plus
// 259 units, which is 260 units, and with its terminator it no longer fits the 260-unit buffer.
TEST_F(PluginLogTest, UnusableDocumentsValuesCountAsNoFolder) {
  std::filesystem::create_directories(root_ + "/server1");
  std::ofstream(root_ + "/server1/Event.log") << "";
  using simdesktop::RegistryRoot;
  // A number, a text too long for the 260-unit buffer, an empty text.
  const std::vector<std::function<void()>> values = {
      [] { simdesktop::setRegistryDword(RegistryRoot::currentUser, testing::kShellFolders, u"Personal", 1); },
      [] {
        simdesktop::setRegistryString(RegistryRoot::currentUser, testing::kShellFolders, u"Personal",
                                      u"/" + std::u16string(259, u'd'));
      },
      [] {
        simdesktop::setRegistryString(RegistryRoot::currentUser, testing::kShellFolders, u"Personal", u"");
      },
  };
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    values[i]();
    logMessage("message %zu\n", i);
    // The fallback's shared log keeps growing across rounds, so only its last entry is checked.
    EXPECT_EQ(entries(readFile(root_ + "/server1/KvtPlugin Logs/miscellaneous.log")).back(),
              "message " + std::to_string(i));
  }
  // An expandable string is taken as stored.
  simdesktop::setRegistryExpandString(RegistryRoot::currentUser, testing::kShellFolders, u"Personal",
                                      wide(documents_));
  // An expandable value is used as the documents folder just like a plain string.
  logMessage("expand\n");
  EXPECT_EQ(entries(readFile(sharedLog())), std::vector<std::string>{"expand"});
}

TEST_F(PluginLogTest, UnwritableLogFolderIsReportedForEveryMessage) {
  // A documents "folder" that is a file: the log folder cannot be made beneath it.
  std::string blocked = root_ + "/not-a-folder";
  // A regular file in the documents folder's place makes creating "KvtPlugin Logs" beneath it fail
  // with ENOTDIR.
  std::ofstream(blocked) << "";
  setDocumentsFolder(blocked);
  startAs("Foo", "FMPro");
  CaptureStdout();
  logMessage("lost %d\n", 1);
  logMessage("lost %d\n", 2);
  std::string out = GetCapturedStdout();
  std::string failure = "Could not open log file at " + blocked +
                        "/KvtPlugin Logs/Foo_FMPro.log because of error code " + std::to_string(ENOTDIR);
  // Each message still reaches standard output, followed by its failure line. No path is
  // remembered, so every message tries again, writes a new temp header and reports the failure
  // again.
  EXPECT_EQ(entries(out), (std::vector<std::string>{"lost 1", failure, "lost 2", failure}));
  std::vector<std::string> temp = entries(readFile(tempLog()));
  EXPECT_EQ(countOf(readFile(tempLog()), "---Started temp log at "), 2u);
  EXPECT_EQ(temp.back(), failure);
  EXPECT_TRUE(currentLogFilePath().empty());
}

TEST_F(PluginLogTest, TempLogFailureIsReportedAndTheMessageStillLogged) {
  std::string missing = root_ + "/no-such-temp";
  ::setenv("TEMP", missing.c_str(), 1);
  // The temp log cannot be opened under a missing folder. The failure is printed, and the message
  // still goes to the shared log.
  CaptureStdout();
  logMessage("still here\n");
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Couldn't open temp log at " + missing + "/Kvttemp.log\n"), std::string::npos) << out;
  EXPECT_EQ(entries(readFile(sharedLog())), std::vector<std::string>{"still here"});
}

TEST_F(PluginLogTest, TempLogIsNeverWrittenThroughAPlantedLink) {
  std::string target = root_ + "/target";
  std::ofstream(target) << "precious";
  // The link sits at the temp log's own path. The open is refused and reported, and the link's
  // target keeps its contents.
  ASSERT_EQ(::symlink(target.c_str(), tempLog().c_str()), 0);
  CaptureStdout();
  logMessage("message\n");
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Couldn't open temp log at " + tempLog()), std::string::npos);
  EXPECT_EQ(readFile(target), "precious");
  EXPECT_EQ(entries(readFile(sharedLog())), std::vector<std::string>{"message"});
}

TEST_F(PluginLogTest, TooLongLogPathIsRefusedNotCut) {
  // Measured from the limit, whatever the depth of the test's own folder: the log folder itself fits
  // (so it is made), the file name takes the path past the limit.
  constexpr size_t kLogPathLimit = 255;
  const std::string logFolderPart = "/KvtPlugin Logs/";
  const std::string pluginName = "PluginWithAVeryLongNameIndeedThatGoesOnAndOn";
  // Here 255 − 16 − 8 = 231. That leaves the log folder's path at 246, under the limit, while the
  // full file path is 231 + 16 + 44 + 15 = 306.
  const size_t deepLength = kLogPathLimit - logFolderPart.size() - 8;
  // If the test's own folder already leaves no room below 231 characters, the test cannot build
  // its path and is skipped.
  if (documents_.size() + 1 >= deepLength) GTEST_SKIP() << "no room under the limit below " << documents_;
  std::string deep = documents_ + "/";
  // Components are kept short enough for any file system's name limit.
  while (deep.size() < deepLength) {
    // Parts of at most 100 characters are appended until the path reaches exactly 231 characters.
    deep += std::string(std::min<size_t>(deepLength - deep.size(), 100), 'd');
    if (deep.size() < deepLength) deep += '/';
  }
  ASSERT_EQ(deep.size(), deepLength);
  ASSERT_GT(deep.size() + logFolderPart.size() + pluginName.size() + std::string("_FMAdvanced.log").size(),
            kLogPathLimit);
  std::filesystem::create_directories(deep);
  setDocumentsFolder(deep);
  startAs(pluginName.c_str(), "FMAdvanced");
  CaptureStdout();
  logMessage("too long\n");
  std::string out = GetCapturedStdout();
  // The writer reports ENAMETOOLONG instead of opening a shortened name.
  EXPECT_NE(out.find("because of error code " + std::to_string(ENAMETOOLONG)), std::string::npos) << out;
  EXPECT_TRUE(currentLogFilePath().empty());
  // Nothing was created or deleted under a cut name.
  EXPECT_TRUE(std::filesystem::is_empty(deep + "/KvtPlugin Logs"));
}

TEST_F(PluginLogTest, WithoutTempTheFallbackFolderIsUsed) {
  ::unsetenv("TEMP");
  // With TEMP unset, the temp log goes to platform::kTempFallback, while the message itself still
  // reaches the shared log.
  logMessage("no TEMP\n");
  EXPECT_EQ(entries(readFile(sharedLog())), std::vector<std::string>{"no TEMP"});
  std::string fallbackTempLog = std::string(platform::kTempFallback) + "/Kvttemp.log";
  EXPECT_NE(readFile(fallbackTempLog).find("Writing to log file at " + sharedLog()), std::string::npos);
}

TEST_F(PluginLogTest, MessagesFromManyThreadsArriveWholeAndChooseOnce) {
  std::filesystem::create_directories(logFolder());
  startAs("Foo", "FMPro");
  constexpr int kThreads = 4;
  constexpr int kMessages = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int m = 0; m < kMessages; ++m) logMessage("thread %d message %d\n", t, m);
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::string> lines = entries(readFile(logFolder() + "Foo_FMPro.log"));
  // 4 threads × 50 messages make 200 lines, each of which must be whole. A single temp header
  // shows that the file was chosen once, even though the threads race to the first message.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kMessages));
  std::regex whole(R"(thread [0-9] message [0-9]+)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_EQ(countOf(readFile(tempLog()), "---Started temp log at "), 1u);
}

// Packs the variadic arguments into the va_list that vmMessageHook takes.
int callHook(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = vmMessageHook(stream, format, arguments);
  va_end(arguments);
  return result;
}

TEST_F(PluginLogTest, VmHookWritesToAStreamWithADescriptor) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // A stream with a descriptor gets the formatted text directly, and the return value is its
  // length: "VM says hello 5\n" is 16 characters. Nothing goes to the debugger or the shared log.
  EXPECT_EQ(callHook(file, "VM says %s %d\n", "hello", 5), 16);
  std::rewind(file);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "VM says hello 5\n");
  std::fclose(file);
  EXPECT_TRUE(simdesktop::recordedDebugOutput().empty());
  EXPECT_FALSE(std::filesystem::exists(sharedLog()));
}

TEST_F(PluginLogTest, VmHookSendsTextWithoutADescriptorToTheDebuggerUnchanged) {
  char buffer[8];
  // A memory stream has no descriptor, so the hook sends the text to the debug output instead of
  // writing into the buffer.
  std::FILE* memory = ::fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(memory, nullptr);
  // The return value 8 counts "caf", one byte, a space, "ok" and the newline.
  EXPECT_EQ(callHook(memory, "caf\xE9 %s\n", "ok"), 8);
  // A null stream also goes to the debugger, and 3000 characters are cut to 1023.
  EXPECT_EQ(callHook(nullptr, "%s", std::string(3000, 'v').c_str()), 1023);
  std::fclose(memory);
  auto output = simdesktop::recordedDebugOutput();
  ASSERT_EQ(output.size(), 2u);
  EXPECT_EQ(output[0], u"caf\u00e9 ok\n");  // widened byte for byte, no prefix
  EXPECT_EQ(output[1], std::u16string(1023, u'v'));
  EXPECT_FALSE(std::filesystem::exists(sharedLog()));
}

TEST_F(PluginLogTest, LogTextShowsWideTextAsUtf8) {
  EXPECT_EQ(logText(u"K\u00e4se \U0001F600"), "K\xC3\xA4se \xF0\x9F\x98\x80");
  // A lone high surrogate becomes the three-byte replacement character.
  EXPECT_EQ(logText(u"a\xD800"), "a\xEF\xBF\xBD");
  EXPECT_EQ(logText(u""), "");
}

TEST_F(PluginLogTest, AMessageDoesNotWaitForAStreamAnotherThreadHolds) {
  // Another thread holds a stream of its own locked, as a thread blocked reading standard input does.
  std::FILE* foreign = std::tmpfile();
  ASSERT_NE(foreign, nullptr);
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    ::flockfile(foreign);
    locked.set_value();
    release.get_future().wait();
    ::funlockfile(foreign);
  });
  locked.get_future().wait();
  auto logged = std::async(std::launch::async, [] { logMessage("while another stream is held\n"); });
  // Generous: a writer that flushes every stream never returns while the stream is held.
  bool returned = logged.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // The release comes before the join even on a timeout, or the join would block for ever. The
  // result is only checked once both threads have finished.
  release.set_value();
  holder.join();
  logged.wait();
  std::fclose(foreign);
  EXPECT_TRUE(returned);
  EXPECT_EQ(entries(readFile(sharedLog())), std::vector<std::string>{"while another stream is held"});
}

}  // namespace
}  // namespace xplug
