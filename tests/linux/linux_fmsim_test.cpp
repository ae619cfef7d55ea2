// fmsim running the Linux module as FileMaker Server's engines would: several processes starting the
// plug-in at once on one temporary folder, start-up failures that answer -2 with their log line, and the
// desktop calls of a server answering without a desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/fmsim_command_test.h"
#include "testsupport/read_file.h"
#include "testsupport/run_command.h"

namespace xplug::testing {
namespace {

namespace fs = std::filesystem;

// fmsim's exit status when the plug-in did not start.
constexpr int kDidNotStart = 4;

class LinuxFmsim : public FmsimCommandTest {
 protected:
  LinuxFmsim() : FmsimCommandTest({.folderStem = "linux-fmsim-", .privateHome = true}) {}

  std::size_t count(const std::string& text, const std::string& piece) const {
    std::size_t found = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
    return found;
  }
};

TEST_F(LinuxFmsim, ProcessesStartedTogetherOnOneTemporaryFolderAllStartAndAnswer) {
  const std::vector<std::string> arguments = {"-e", "XPEx_Add(1;2)", "-e", "XPEx_Upper(\"abc\")"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CommandResult first;
    CommandResult second;
    CommandResult third;
    std::thread a([&] { first = fmsim(arguments); });
    std::thread b([&] { second = fmsim(arguments); });
    std::thread c([&] { third = fmsim(arguments); });
    a.join();
    b.join();
    c.join();
    for (const CommandResult* run : {&first, &second, &third}) {
      EXPECT_EQ(run->status, 0) << run->err;
      EXPECT_EQ(run->out, "3\nABC\n") << run->err;
    }
  }
  // Each wrote its copy under a name of its own and renamed it into place; none is left half-way.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "temp")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "XPlugExample.jar"), names.end());
  for (const std::string& name : names) EXPECT_FALSE(name.ends_with(".part")) << name;
}

TEST_F(LinuxFmsim, DesktopFunctionsAnswerWithoutADesktopAndTheLogSaysSoOnce) {
  CommandResult run = fmsim({"--log", "-e", "XPEx_WindowTitle()", "-e", "XPEx_SetClipboard(\"x\")", "-e",
                             "XPEx_Clipboard()", "-e", "XPEx_RunTask(50)", "-e", "XPEx_Add(2;2)"});
  EXPECT_NE(run.out.find("4\n"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(count(run.err, "This host has no desktop: "), 1u) << run.err;
  EXPECT_EQ(run.err.find("message box:"), std::string::npos) << run.err;
}

// fmsim's --common-appdata is the Linux module's configuration folder: a plug-in writer's markers.
TEST_F(LinuxFmsim, MarkerFilesInTheCommonAppDataFolderAreRead) {
  fs::create_directories(root_ / "appdata" / "Kvantrel");
  std::ofstream(root_ / "appdata" / "Kvantrel" / "headless") << "";
  CommandResult run =
      fmsim({"--log", "--common-appdata", (root_ / "appdata").string(), "-e", "XPEx_Add(1;2)"});
  EXPECT_EQ(run.out, "3\n") << run.err;
  EXPECT_NE(run.err.find("Forcing headless mode"), std::string::npos) << run.err;
}

// A runtime folder whose library is `content`, with a release file.
fs::path fakeRuntime(const fs::path& home, const std::string& content) {
  fs::create_directories(home / "lib" / "server");
  std::ofstream(home / "lib" / "server" / "libjvm.so", std::ios::binary) << content;
  std::ofstream(home / "release") << "JAVA_VERSION=\"17.0.15\"\n";
  return home;
}

std::string otherMachineElf() {
  std::string header(64, '\0');
  header.replace(0, 4,
                 "\x7f"
                 "ELF");
  header[4] = sizeof(void*) == 8 ? 2 : 1;
  header[5] = 1;
  header[6] = 1;
  header[16] = 3;
#if defined(__aarch64__)
  header[18] = 62;  // x86_64
#else
  header[18] = static_cast<char>(183);  // arm64
#endif
  return header;
}

struct FailureCase {
  std::string name;
  std::string runtime;  // the fake runtime library's content; empty: none at all
  std::string line;     // what the log says
};

TEST_F(LinuxFmsim, StartUpAnswersMinusTwoWithItsLogLineForEachBrokenJava) {
  const std::vector<FailureCase> cases = {
      {"a JAVA_HOME of another machine", otherMachineElf(), "(JAVA_HOME) is built for another machine"},
      {"a runtime library that does not load", "no shared library\n",
       "/lib/server/libjvm.so does not load: "},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = fakeRuntime(root_ / ("java-" + std::to_string(&c - cases.data())), c.runtime);
    CommandResult run = fmsim({"--java-home", home.string(), "-e", "XPEx_Add(1;2)"});
    EXPECT_EQ(run.status, kDidNotStart) << run.err;
    EXPECT_NE(run.err.find("fmsim: the plug-in answered -2 at start-up"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sudo apt install openjdk-17-jre-headless"), std::string::npos) << run.err;
  }
}

TEST_F(LinuxFmsim, ATemporaryFolderThatCannotBeWrittenAnswersMinusTwoWithItsLogLine) {
  std::ofstream(root_ / "a-file") << "not a folder\n";
  const fs::path temp = root_ / "a-file" / "temp";
  CommandResult run = runCommand(FMSIM_PATH, {"--documents", documents().string(), "-e", "XPEx_Add(1;2)"},
                                 {"TEMP=" + temp.string(), "HOME=" + (root_ / "home").string()});
  EXPECT_EQ(run.status, kDidNotStart) << run.err;
  EXPECT_NE(run.err.find("fmsim: the plug-in answered -2 at start-up"), std::string::npos) << run.err;
  // Without its jar the plug-in's name is not known: the shared log has the line.
  const std::string log = readFile(logFolder() / "miscellaneous.log");
  EXPECT_NE(log.find("writeAttachedJarFile: failed to open " + (temp / "XPlugExample.jar.").string()),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace xplug::testing
