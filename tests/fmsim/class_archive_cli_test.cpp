// The class-data archive across separate starts of a plug-in in one temporary folder, as FileMaker starts
// it day after day: the first start writes it, later starts map it, a damaged one is made again without
// harm, a changed module gets an archive of its own, and the administrator's marker turns it off.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/fmsim_command_test.h"

namespace xplug::testing {
namespace {

namespace fs = std::filesystem;

class ClassArchiveCli : public FmsimCommandTest {
 protected:
  ClassArchiveCli() : FmsimCommandTest({.folderStem = "fmsim-archive-", .privateHome = true}) {}

  void SetUp() override {
    FmsimCommandTest::SetUp();
    // A copy of the module of the test's own, whose file time the test may change.
    module_ = root_ / "Failing.fmx";
    fs::copy_file(FAILING_MODULE, module_);
  }

  // Starts the plug-in once and calls one of its functions, with the module's log on standard error.
  CommandResult start(std::vector<std::string> extra = {}) const {
    std::vector<std::string> arguments{"--plugin", module_.string(), "--log"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"-e", "FT_Pattern(\"a+\")"});
    return fmsim(arguments);
  }

  // The archives in the temporary folder, and whether anything else the writing left is there.
  std::vector<fs::path> archives() const {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "temp")) {
      EXPECT_EQ(entry.path().filename().string().rfind("xplug-archive-", 0), std::string::npos)
          << "left behind: " << entry.path();
      if (entry.path().extension() == ".jsa") found.push_back(entry.path());
    }
    return found;
  }

  fs::path module_;
};

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

TEST_F(ClassArchiveCli, TheFirstStartWritesTheArchiveAndLaterStartsUseIt) {
  CommandResult first = start();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(contains(first.err, "No class data archive yet; this start-up is recorded for ")) << first.err;
  EXPECT_TRUE(contains(first.err, "Wrote the class data archive ")) << first.err;
  EXPECT_FALSE(contains(first.err, "Skipping")) << "the runtime's warnings while writing reach the log";
  std::vector<fs::path> written = archives();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].filename().string().rfind("Failing-", 0), 0u) << written[0];
  struct stat status {};
  ASSERT_EQ(::stat(written[0].c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u) << "others may read or change the archive";

  CommandResult second = start();
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(contains(second.err, "Using the class data archive " + written[0].string())) << second.err;
  EXPECT_TRUE(contains(second.err, "-XX:SharedArchiveFile=" + written[0].string())) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(archives(), written);

  // The VM takes the bridge's and the plug-in's classes from it, those the first call links only too.
  CommandResult logged = runCommand(FMSIM_PATH,
                                    {"--documents", documents().string(), "--plugin", module_.string(),
                                     "--log", "-e", "FT_Pattern(\"a+\")"},
                                    {"TEMP=" + (root_ / "temp").string(), "HOME=" + (root_ / "home").string(),
                                     "_JAVA_OPTIONS=-Xlog:class+load=info"});
  ASSERT_EQ(logged.status, 0) << logged.err;
  for (const char* loaded : {"com.kelvo.xplug.PluginBridge", "com.kelvo.xplug.fmsimtest.FailingPlugin",
                             "com.kelvo.xplug.types.FMData", "com.kelvo.xplug.PluginContext"}) {
    EXPECT_TRUE(contains(logged.err, std::string(loaded) + " source: shared objects file (top)"))
        << loaded << " in\n"
        << logged.err;
  }
}

// The runtime takes the archive's path in a command line that it splits at blanks.
TEST_F(ClassArchiveCli, ATemporaryFolderWithBlanksAndQuotesGetsItsArchive) {
  const fs::path temp = root_ / "my \"temp\" files";
  fs::create_directories(temp);
  for (int start = 0; start < 2; ++start) {
    CommandResult run = runCommand(FMSIM_PATH,
                                   {"--documents", documents().string(), "--plugin", module_.string(),
                                    "--log", "-e", "FT_Pattern(\"a+\")"},
                                   {"TEMP=" + temp.string(), "HOME=" + (root_ / "home").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, start == 0 ? "Wrote the class data archive " + temp.string()
                                             : "Using the class data archive " + temp.string()))
        << run.err;
  }
}

TEST_F(ClassArchiveCli, AnArchiveCutShortIsMadeAgainWithoutHarm) {
  ASSERT_EQ(start().status, 0);
  std::vector<fs::path> written = archives();
  ASSERT_EQ(written.size(), 1u);
  const std::uintmax_t size = fs::file_size(written[0]);
  // Cut inside the runtime's own regions: mapped as it stands, it would bring the process down.
  for (std::uintmax_t cut : {size / 2, std::uintmax_t{0}, size - 1}) {
    fs::resize_file(written[0], cut);
    CommandResult damaged = start();
    ASSERT_EQ(damaged.status, 0) << "cut to " << cut << ": " << damaged.err;
    EXPECT_EQ(damaged.out, "a+\n") << damaged.err;
    EXPECT_TRUE(contains(damaged.err, "The class data archive " + written[0].string() +
                                          " is damaged or cut short; it is deleted"))
        << damaged.err;
    EXPECT_TRUE(contains(damaged.err, "Wrote the class data archive " + written[0].string())) << damaged.err;
    EXPECT_EQ(fs::file_size(written[0]), size);
  }
  CommandResult after = start();
  EXPECT_TRUE(contains(after.err, "Using the class data archive ")) << after.err;
}

TEST_F(ClassArchiveCli, ArchivesOthersMayChangeAreNeitherUsedNorReplaced) {
  ASSERT_EQ(start().status, 0);
  std::vector<fs::path> written = archives();
  ASSERT_EQ(written.size(), 1u);
  fs::permissions(written[0], fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  CommandResult run = start();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "Not using the class data archive " + written[0].string() +
                                    ": it is not this user's own file, or others may change it"))
      << run.err;
  EXPECT_FALSE(contains(run.err, "SharedArchiveFile")) << run.err;
  EXPECT_FALSE(contains(run.err, "Wrote the class data archive")) << run.err;
}

TEST_F(ClassArchiveCli, AChangedModuleGetsAnArchiveOfItsOwn) {
  ASSERT_EQ(start().status, 0);
  std::vector<fs::path> before = archives();
  ASSERT_EQ(before.size(), 1u);
  fs::last_write_time(module_, fs::last_write_time(module_) + std::chrono::hours(1));
  CommandResult changed = start();
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_TRUE(contains(changed.err, "Wrote the class data archive ")) << changed.err;
  std::vector<fs::path> after = archives();
  EXPECT_EQ(after.size(), 2u);
}

// Asked to record while a native agent runs, Java 17 ends the process; the debugger's start records
// nothing, and a later start without it does.
TEST_F(ClassArchiveCli, AStartWithTheDebuggerRecordsNothing) {
  const fs::path appData = root_ / "appdata";
  fs::create_directories(appData / "Kvantrel");
  {
    std::ofstream debug(appData / "Kvantrel" / "debug");
    debug << "port=" << 20000 + ::getpid() % 20000 << "\n";
  }
  CommandResult debugging = start({"--common-appdata", appData.string()});
  ASSERT_EQ(debugging.status, 0) << debugging.err;
  EXPECT_TRUE(contains(debugging.err,
                       "No class data archive is recorded at this start: the debugger or the profiler is on"))
      << debugging.err;
  EXPECT_FALSE(contains(debugging.err, "RecordDynamicDumpInfo")) << debugging.err;
  EXPECT_TRUE(archives().empty());
  CommandResult plain = start();
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(archives().size(), 1u) << plain.err;
}

TEST_F(ClassArchiveCli, TheMarkerTurnsTheArchiveOff) {
  const fs::path appData = root_ / "appdata";
  fs::create_directories(appData / "Kvantrel");
  fs::create_directories(appData / "Kvantrel" / "noclassarchive");
  CommandResult run = start({"--common-appdata", appData.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "The class data archive is turned off")) << run.err;
  EXPECT_FALSE(contains(run.err, "XX:")) << run.err;
  EXPECT_TRUE(archives().empty());
}

}  // namespace
}  // namespace xplug::testing
