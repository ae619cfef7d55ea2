// The VM's start options across separate starts of a plug-in in one temporary folder, as FileMaker starts
// it day after day: the start leaves no class data of its own behind, an option of the environment that
// the runtime does not know fails the start as it should (whatever an earlier start left), and a logging
// configuration someone else put in the folder is not handed to the VM. The runtime is the VM tests'
// (test_runtime.h), and no start prints a runtime's warning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/fmsim_command_test.h"
#include "testsupport/read_file.h"
#include "testsupport/test_runtime.h"

namespace xplug::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDidNotStart = 4;

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class VmOptionsCli : public FmsimCommandTest {
 protected:
  VmOptionsCli() : FmsimCommandTest({.folderStem = "fmsim-vmoptions-", .privateHome = true}) {}

  // Starts the plug-in once and calls one of its functions, with the module's log on standard error.
  CommandResult start(const std::vector<std::string>& environment = {},
                      const std::string& expression = "FT_Pattern(\"a+\")") const {
    std::vector<std::string> entries{"TEMP=" + temp().string(), "HOME=" + (root_ / "home").string()};
    entries.insert(entries.end(), environment.begin(), environment.end());
    return runCommand(FMSIM_PATH,
                      {"--documents", documents().string(), "--java-home", testJavaHome(), "--plugin",
                       FAILING_MODULE, "--log", "-e", expression},
                      entries);
  }

  fs::path temp() const { return root_ / "temp"; }

  // What the starts left in the temporary folder besides the jar copy, the temp log and the logging
  // configuration.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp())) {
      const std::string name = entry.path().filename().string();
      if (name != "Failing.jar" && name != "Kvttemp.log" && name != "logging.properties")
        names.push_back(name);
    }
    return names;
  }
};

TEST_F(VmOptionsCli, AStartLeavesNoClassDataAndItsOptionsHaveNoArchive) {
  for (int run = 0; run < 2; ++run) {
    CommandResult started = start();
    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(started.out, "a+\n");
    for (const char* option : {": -Xrs\n", ": vfprintf\n", ": exit\n", ": abort\n"}) {
      EXPECT_TRUE(contains(started.err, option)) << option << " in\n" << started.err;
    }
    for (const char* absent : {"IgnoreUnrecognizedVMOptions", "SharedArchiveFile", "RecordDynamicDumpInfo",
                               "class data archive"}) {
      EXPECT_FALSE(contains(started.err, absent)) << absent << " in\n" << started.err;
    }
    EXPECT_EQ(runtimeWarnings(started.err), std::vector<std::string>()) << "on " << testJavaHome();
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// An option the runtime does not know fails the VM's creation, through the module's error path: the
// runtime must never be told to let such options pass, which would hold for the environment's too.
TEST_F(VmOptionsCli, AnUnknownOptionInJavaToolOptionsFailsTheStartEveryTime) {
  ASSERT_EQ(start().status, 0);
  for (int run = 0; run < 2; ++run) {
    CommandResult refused = start({"JAVA_TOOL_OPTIONS=-XX:+NoSuchOptionOfAnyRuntime"});
    EXPECT_EQ(refused.status, kDidNotStart) << refused.err;
    EXPECT_TRUE(contains(refused.err, "Error while creating JVM: ")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "jvmError: ")) << refused.err;
    EXPECT_FALSE(contains(refused.err, "JVM started successfully")) << refused.err;
  }
}

// The configuration tells the runtime's logging which handlers to make, a file handler among them, which
// would write over any file of the user's that it names.
TEST_F(VmOptionsCli, ALoggingConfigurationThatIsNotTheUsersOwnIsNotRead) {
  const fs::path victim = root_ / "precious.txt";
  {
    std::ofstream file(victim);
    file << "the user's work\n";
  }
  const fs::path planted = root_ / "planted.properties";
  {
    std::ofstream file(planted);
    file << "handlers=java.util.logging.FileHandler\n"
         << "java.util.logging.FileHandler.pattern=" << victim.string() << "\n";
  }
  fs::create_symlink(planted, temp() / "logging.properties");
  CommandResult run = start();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "a+\n");
  EXPECT_TRUE(contains(run.err, "The Java logging configuration " + (temp() / "logging.properties").string() +
                                    " is not this user's own file; the VM starts without it"))
      << run.err;
  EXPECT_FALSE(contains(run.err, "-Djava.util.logging.config.file")) << run.err;
  EXPECT_EQ(readFile(victim), "the user's work\n");
  EXPECT_TRUE(fs::is_symlink(temp() / "logging.properties"));
}

TEST_F(VmOptionsCli, TheLoggingConfigurationIsTheUsersOwnAndKeptAcrossStarts) {
  const std::string warn = "FT_Warn(\"x\")";
  CommandResult first = start({}, warn);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(contains(first.err, "WARNING com.kelvo.xplug.fmsimtest: warned about x")) << first.err;
  const fs::path config = temp() / "logging.properties";
  struct stat status {};
  ASSERT_EQ(::lstat(config.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 077, 0u) << "others may read or change the logging configuration";
  // The user's own settings stay and take effect.
  {
    std::ofstream file(config, std::ios::app);
    file << "com.kelvo.xplug.fmsimtest.level=SEVERE\n";
  }
  CommandResult run = start({}, warn);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "-Djava.util.logging.config.file=" + config.string())) << run.err;
  EXPECT_FALSE(contains(run.err, "warned about x")) << run.err;
  EXPECT_TRUE(contains(readFile(config), "com.kelvo.xplug.fmsimtest.level=SEVERE\n"));
}

}  // namespace
}  // namespace xplug::testing
