// What fmsim shows of a plug-in that fails: a function's own message and exception beside its error code,
// the Java side's log lines with --log, and why a plug-in did not start, with the path of its log and an
// exit status that is not 0 for every command that starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/fmsim_command_test.h"
#include "testsupport/read_file.h"

namespace xplug::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDidNotStart = 4;

size_t occurrences(const std::string& text, const std::string& piece) {
  size_t found = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
  return found;
}

class FmsimPluginFailures : public FmsimCommandTest {
 protected:
  FmsimPluginFailures() : FmsimCommandTest({.folderStem = "fmsim-plugin-", .privateHome = true}) {}

  std::string logPath(const std::string& pluginName) const {
    return (logFolder() / (pluginName + "_FMPro.log")).string();
  }
};

TEST_F(FmsimPluginFailures, AThrowingFunctionShowsItsExceptionUnderTheError) {
  CommandResult run =
      fmsim({"--plugin", FAILING_MODULE, "-e", "FT_Pattern(\"(ab\")", "-e", "FT_Warn(\"after\")"});
  EXPECT_EQ(run.status, 1) << run.err;
  // Standard output keeps the results alone; the plug-in carries on after the failure.
  EXPECT_EQ(run.out, "after\n");
  EXPECT_NE(run.err.find("error -1: Plug-in function failed with error -1\n"
                         "  (Java) The function FT_Pattern failed\n"
                         "    java.util.regex.PatternSyntaxException: Unclosed group near index 3\n"
                         "    (ab\n"
                         "  (the stack trace is in " +
                         logPath("Failing") + "; --log shows it)\n"),
            std::string::npos)
      << run.err;
  // The frames are in the log only; a line logged by a call that succeeded is not shown.
  EXPECT_EQ(run.err.find("\tat "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("warned about"), std::string::npos) << run.err;
  const std::string log = readFile(logPath("Failing"));
  EXPECT_NE(log.find("\tat java.base/java.util.regex.Pattern"), std::string::npos) << log;
}

TEST_F(FmsimPluginFailures, AnExceptionShowsItsCauses) {
  CommandResult run = fmsim({"--plugin", FAILING_MODULE, "-e", "FT_Chained(\"x.ini\")"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(
      run.err.find("  (Java) The function FT_Chained failed\n"
                   "    java.lang.IllegalStateException: cannot read the settings\n"
                   "    Caused by: java.io.UncheckedIOException: java.io.IOException: no such file: x.ini\n"
                   "    Caused by: java.io.IOException: no such file: x.ini\n"),
      std::string::npos)
      << run.err;
}

TEST_F(FmsimPluginFailures, APluginExceptionShowsTheFunctionsOwnMessage) {
  CommandResult run = fmsim({"--plugin", FAILING_MODULE, "--repeat", "3", "-e", "FT_Refuse(\"(ab\")"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("error 11: Plug-in function failed with error 11\n"
                         "  (Java) The function FT_Refuse returned error 11: bad pattern: (ab\n"),
            std::string::npos)
      << run.err;
  // Of three evaluations the last is shown, once; a chosen error has no stack trace to point to.
  EXPECT_EQ(occurrences(run.err, "bad pattern"), 1u) << run.err;
  EXPECT_EQ(run.err.find("stack trace"), std::string::npos) << run.err;
}

TEST_F(FmsimPluginFailures, ACheckThatFailsShowsTheMessageOnStandardError) {
  const fs::path checks = root_ / "failing.checks";
  std::ofstream(checks) << "FT_Refuse(\"x\") => error 11\nFT_Pattern(\"(\") => (\nFT_Warn(1) => 1\n";
  CommandResult run = fmsim({"--plugin", FAILING_MODULE, "--check", checks.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "line 2: FT_Pattern(\"(\"): expected (, got error -1 (Plug-in function failed with error -1)\n"
            "2 passed, 1 failed\n");
  EXPECT_NE(run.err.find("line 2: error -1:\n"
                         "  (Java) The function FT_Pattern failed\n"
                         "    java.util.regex.PatternSyntaxException: Unclosed group near index 1\n"),
            std::string::npos)
      << run.err;
  // An error the check expected is not explained.
  EXPECT_EQ(run.err.find("bad pattern"), std::string::npos) << run.err;
}

TEST_F(FmsimPluginFailures, LogEchoesTheJavaSidesLinesWithTheirStackTraces) {
  CommandResult run =
      fmsim({"--log", "--plugin", FAILING_MODULE, "-e", "FT_Warn(\"x\")", "-e", "FT_Pattern(\"(\")"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "x\n");
  EXPECT_NE(run.err.find(" *** INIT for Failing_FMPro at "), std::string::npos) << run.err;
  // A line the plug-in logged through java.util.logging, and the bridge's line with the whole trace.
  EXPECT_NE(run.err.find(" UTC "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(") WARNING com.kelvo.xplug.fmsimtest: warned about x\n"), std::string::npos)
      << run.err;
  const size_t logged = run.err.find(") The function FT_Pattern failed\n");
  const size_t frame = run.err.find("\tat java.base/java.util.regex.Pattern", logged);
  const size_t error = run.err.find("error -1: ");
  ASSERT_NE(logged, std::string::npos) << run.err;
  EXPECT_NE(run.err.rfind("(Java ", logged), std::string::npos) << run.err;
  // In the order they were written: the echoed trace, then the error with its summary.
  EXPECT_LT(logged, frame) << run.err;
  EXPECT_LT(frame, error) << run.err;
  EXPECT_NE(run.err.find("    java.util.regex.PatternSyntaxException: Unclosed group near index 1\n", error),
            std::string::npos)
      << run.err;
  // The trace is on the screen already.
  EXPECT_EQ(run.err.find("(the stack trace is in"), std::string::npos) << run.err;
  // The module's shutdown lines are echoed before fmsim ends.
  EXPECT_NE(run.err.find("Shutdown complete"), std::string::npos) << run.err;
}

// A plug-in that tries to end the process, each function by another road: every call fails with the
// refusal as its message, and fmsim, FileMaker's process, answers the next calculation.
struct ExitCase {
  std::string call;
  std::string refusal;
};

TEST_F(FmsimPluginFailures, APluginThatTriesToEndTheProcessFailsTheCallAndTheHostGoesOn) {
  const std::vector<ExitCase> cases = {
      {"ET_SystemExit(3)", "System.exit(3)"},
      {"ET_RuntimeExit(4)", "Runtime.exit(4)"},
      {"ET_RuntimeHalt(5)", "Runtime.halt(5)"},
      {"ET_ExitReference(6)", "System.exit(6)"},
      {"ET_HaltReference(7)", "Runtime.halt(7)"},
      {"ET_UnboundExitReference(8)", "Runtime.exit(8)"},
      // From a class of a library jar packed into the plug-in's.
      {"ET_LibraryExit(9)", "System.exit(9)"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string function = c.call.substr(0, c.call.find('('));
    CommandResult run = fmsim({"--plugin", EXITING_MODULE, "-e", c.call, "-e", "ET_Echo(\"alive\")"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "alive\n") << run.err;
    EXPECT_NE(run.err.find("error -1: Plug-in function failed with error -1\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  (Java) The function " + function +
                           " failed\n"
                           "    java.lang.SecurityException: A plug-in may not end FileMaker's process: " +
                           c.refusal + " was refused\n"),
              std::string::npos)
        << run.err;
  }
}

TEST_F(FmsimPluginFailures, APluginMayCatchTheRefusalAndGoOn) {
  CommandResult run =
      fmsim({"--plugin", EXITING_MODULE, "-e", "ET_CaughtExit(10)", "-e", "ET_Echo(\"alive\")"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "A plug-in may not end FileMaker's process: System.exit(10) was refused\nalive\n");
  // The log names each class whose calls were turned, when it is loaded.
  const std::string log = readFile(logPath("Exiting"));
  EXPECT_NE(log.find(") The plug-in class com.kelvo.xplug.exittest.ExitingPlugin calls System.exit, "
                     "Runtime.exit or Runtime.halt; each such call fails with a SecurityException instead "
                     "of ending the process\n"),
            std::string::npos)
      << log;
  // The library's class is not loaded by these calls.
  EXPECT_EQ(log.find("com.kelvo.xplug.exitlib.Shutdown"), std::string::npos) << log;
}

TEST_F(FmsimPluginFailures, AChattyLibraryCannotFillTheDisk) {
  // About 12 MB of lines through java.util.logging, past the log file's limit of 10 MiB.
  constexpr int kLines = 12000;
  CommandResult run = fmsim({"--plugin", FAILING_MODULE, "-e", "FT_Chatter(12000; 1000)"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "12000\n");
  constexpr uintmax_t kLimit = uintmax_t{10} << 20;
  const std::string previous = (logFolder() / "Failing_FMPro.1.log").string();
  ASSERT_TRUE(fs::exists(previous));
  EXPECT_LE(fs::file_size(logPath("Failing")), kLimit);
  EXPECT_LE(fs::file_size(previous), kLimit);
  const std::string log = readFile(logPath("Failing"));
  EXPECT_EQ(log.find(") The log file reached its limit of 10485760 bytes; its earlier lines are kept in " +
                     previous + "\n"),
            29u)
      << log.substr(0, 300);
  // No line is lost at the change of file: the previous file ends with the line before the fresh one's.
  const std::string earlier = readFile(previous);
  const size_t firstFresh = log.find(" chatter ");
  ASSERT_NE(firstFresh, std::string::npos);
  const int first = std::stoi(log.substr(firstFresh + 9));
  EXPECT_NE(earlier.find(" chatter " + std::to_string(first - 1) + " "), std::string::npos);
  EXPECT_EQ(earlier.find(" chatter " + std::to_string(first) + " "), std::string::npos);
  EXPECT_NE(log.find(" chatter " + std::to_string(kLines - 1) + " "), std::string::npos);
}

// Calls that cannot be made say why on standard error: a wrong parameter count names the function and
// its prototype, a misspelt name the nearest registered one; an application that does not call a
// function by the rules of its flags gives "?" in its place, as FileMaker does, and fmsim names the rule.
struct RefusedCallCase {
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::vector<std::string> err;  // pieces of standard error, in order
};

TEST_F(FmsimPluginFailures, ACallThatCannotBeMadeSaysWhy) {
  const std::string serverRefusal =
      "does not call FT_Desktop: its flags 0x0000FF00 lack 0x00000001 (MAY_EVALUATE_ON_SERVER); the "
      "calculation gets \"?\" in its place\n";
  const std::vector<RefusedCallCase> cases = {
      {{"-e", "FT_Warn()"},
       1,
       "",
       {"error 1201: Too few parameters in this function\n  FT_Warn takes 1 parameter, 0 given: FT_Warn( "
        "text )\n"}},
      {{"-e", "ft_warn(1; 2)"},
       1,
       "",
       {"error 1202: Too many parameters in this function\n"
        "  FT_Warn takes 1 parameter, 2 given: FT_Warn( text )\n"}},
      {{"-e", "FT_Wran(\"x\")"},
       1,
       "",
       {"error 1208: Operator missing, function not found or \"(\" not expected\n"
        "  no function is named FT_Wran; did you mean FT_Warn?\n"}},
      {{"--app-type", "Server", "-e", "FT_Desktop(\"x\") & \"!\"", "-e", "FT_Warn(\"y\")"},
       1,
       "?\ny\n",
       {"fmsim: FileMaker Server " + serverRefusal}},
      {{"--app-type", "WPE", "-e", "FT_Desktop(\"x\")"},
       1,
       "?\n",
       {"fmsim: FileMaker's web publishing " + serverRefusal}},
      {{"--app-type", "FMPro", "-e", "FT_Desktop(\"x\")"}, 0, "x\n", {}},
  };
  for (const RefusedCallCase& c : cases) {
    std::vector<std::string> arguments = {"--plugin", FAILING_MODULE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.arguments.back());
    CommandResult run = fmsim(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    size_t at = 0;
    for (const std::string& piece : c.err) {
      at = run.err.find(piece, at);
      ASSERT_NE(at, std::string::npos) << piece << " in\n" << run.err;
    }
    if (c.status == 0) {
      EXPECT_EQ(run.err.find("fmsim: "), std::string::npos) << run.err;
    }
  }
}

TEST_F(FmsimPluginFailures, ACheckOfACallTheServerRefusesShowsTheRule) {
  const fs::path checks = root_ / "server.checks";
  std::ofstream(checks) << "FT_Warn(\"a\") => a\nFT_Desktop(\"b\") => b\nFT_Desktop(\"c\") => ?\n";
  CommandResult run = fmsim({"--plugin", FAILING_MODULE, "--app-type", "Server", "--check", checks.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "line 2: FT_Desktop(\"b\"): expected b, got ?\n2 passed, 1 failed\n");
  EXPECT_NE(run.err.find("line 2: \"?\":\n  FileMaker Server does not call FT_Desktop: "), std::string::npos)
      << run.err;
}

struct StartupCase {
  std::string name;
  std::vector<std::string> arguments;  // besides the command's own
  std::string logName;                 // the plug-in's log file
  std::vector<std::string> reasons;    // lines on standard error, in order
};

std::vector<StartupCase> startupCases() {
  return {
      {"ids that differ",
       {"--plugin", OTHER_ID_MODULE},
       "Other Id",
       {"  (Java) The plug-in id \"FAIL\" of pluginId() differs from \"FAIX\" at the start of "
        "plugin-options; the plug-in stays disabled\n"}},
      {"a missing class",
       {"--plugin", MISSING_CLASS_MODULE},
       "Missing Class",
       {"  (Java) Could not load the plug-in class com.kelvo.xplug.fmsimtest.NoSuchPlugin from ",
        "    java.lang.ClassNotFoundException: com.kelvo.xplug.fmsimtest.NoSuchPlugin\n",
        "  (Java) The plug-in could not be loaded; it stays disabled\n"}},
      // The Linux module takes the JAVA_HOME --no-java gives as the administrator's choice; with no
      // desktop, the message box is a line of the log.
      {"no Java runtime",
       {"--no-java"},
       "XPlug Example",
       {"  (C++) Java runtime discovery: /nonexistent/no-java-runtime (JAVA_HOME) holds no "
        "lib/server/libjvm.so",
        "  (C++) jvmError: Kvantrel plugins require Java 8 or later, which was not found on this server. "
        "Install it with the system's packages (for example: sudo apt install openjdk-17-jre-headless) or "
        "set JAVA_HOME to its folder for the server's user, then restart FileMaker Server (error 1)\n",
        "  (C++) Message for the user (no desktop to show it on): Error: Kvantrel plugins require Java 8",
        "  (C++) Returning kDoNotEnable(-2) and detaching JVM\n"}},
  };
}

void expectStartupFailure(const CommandResult& run, const StartupCase& c, const std::string& logPath) {
  EXPECT_EQ(run.status, kDidNotStart) << run.err;
  size_t at = run.err.find("fmsim: the plug-in answered -2 at start-up: it did not start");
  ASSERT_NE(at, std::string::npos) << run.err;
  for (const std::string& reason : c.reasons) {
    at = run.err.find(reason, reason.starts_with("message box") ? 0 : at);
    ASSERT_NE(at, std::string::npos) << reason << " in\n" << run.err;
  }
  EXPECT_NE(run.err.find("fmsim: the plug-in's log: " + logPath + "\n", at), std::string::npos) << run.err;
  // Only the reasons: not the lines every start-up logs.
  EXPECT_EQ(run.err.find("No existing JVM found"), std::string::npos) << run.err;
}

TEST_F(FmsimPluginFailures, FunctionsOfAPluginThatCannotStartExitNonZeroWithTheReasonAndTheLog) {
  for (const StartupCase& c : startupCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--functions");
    CommandResult run = fmsim(arguments);
    EXPECT_EQ(run.out, "");
    expectStartupFailure(run, c, logPath(c.logName));
    EXPECT_TRUE(fs::exists(logPath(c.logName)));
  }
}

TEST_F(FmsimPluginFailures, EveryCommandThatStartsAPluginThatCannotExitsNonZero) {
  const fs::path checks = root_ / "plain.checks";
  std::ofstream(checks) << "1 + 1 => 2\n";
  const StartupCase c = startupCases()[0];
  struct Command {
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
  };
  const std::vector<Command> commands = {
      {{"-e", "1 + 1"}, "", "2\n"},
      {{"--check", checks.string()}, "", "1 passed, 0 failed\n"},
      {{}, "1 + 1\n", "2\n"},
      {{"--threads", "2", "-e", "1 + 1"}, "", "2\n"},
  };
  for (const Command& command : commands) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    SCOPED_TRACE(arguments.back());
    CommandResult run = fmsim(arguments, command.input);
    // Calculations without the plug-in still work.
    EXPECT_EQ(run.out, command.out);
    expectStartupFailure(run, c, logPath(c.logName));
  }
}

TEST_F(FmsimPluginFailures, ACallOfAPluginThatDidNotStartSaysSo) {
  CommandResult run = fmsim({"--plugin", OTHER_ID_MODULE, "-e", "FT_Warn(\"x\")"});
  EXPECT_EQ(run.status, kDidNotStart) << run.err;
  EXPECT_NE(run.err.find("error 1208: Operator missing, function not found or \"(\" not expected\n"
                         "  no function is named FT_Warn\n"
                         "  (the plug-in did not start, so none of its functions is known)\n"),
            std::string::npos)
      << run.err;
}

// The module as the kit ships it, with no plug-in jar packed onto it: its strings are empty and it cannot
// start; fmsim says why and how to pack one, and exits non-zero, with the module's reason logged once per
// question and no stack trace.
TEST_F(FmsimPluginFailures, AModuleWithoutAPluginJarSaysSoAndFails) {
  const std::string noJar =
      "  (C++) No plug-in jar is attached to the module " + std::string(BARE_MODULE) + " (nothing at byte ";
  const std::string packAdvice = "Pack the plug-in's jar onto this module with xplug-pack";
  CommandResult info = fmsim({"--plugin", BARE_MODULE, "--info"});
  EXPECT_EQ(info.status, kDidNotStart) << info.err;
  EXPECT_EQ(info.out, "128: \n129: \n131: \n");
  EXPECT_NE(info.err.find("fmsim: the plug-in answered no name, and logged why:\n" + noJar),
            std::string::npos)
      << info.err;
  EXPECT_EQ(occurrences(info.err, packAdvice), 1u) << info.err;

  CommandResult call = fmsim({"--plugin", BARE_MODULE, "-e", "Hello_Greet(\"x\")"});
  EXPECT_EQ(call.status, kDidNotStart) << call.err;
  EXPECT_EQ(call.out, "");
  const size_t startup = call.err.find("fmsim: the plug-in answered -2 at start-up");
  ASSERT_NE(startup, std::string::npos) << call.err;
  EXPECT_NE(call.err.find(noJar, startup), std::string::npos) << call.err;
  EXPECT_EQ(call.err.find("ClassNotFoundException"), std::string::npos) << call.err;
  EXPECT_EQ(call.err.find("plugin.jar"), std::string::npos) << call.err;
}

TEST_F(FmsimPluginFailures, APluginWhoseInitThrowsShowsTheException) {
  CommandResult run =
      this->run("/usr/bin/env", {"FMSIMTEST_REFUSE=no licence", FMSIM_PATH, "--documents",
                                 documents().string(), "--plugin", FAILING_MODULE, "--functions"});
  EXPECT_EQ(run.status, kDidNotStart) << run.err;
  // The bridge registered the functions before init refused; FileMaker calls none of a plug-in it did not
  // enable.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("  (Java) The plug-in failed to start\n"
                         "    java.lang.IllegalStateException: refusing to start: no licence\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("fmsim: the plug-in's log: " + logPath("Failing") + "\n"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace xplug::testing
