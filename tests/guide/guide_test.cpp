// The writer's guide, step by step: from an empty folder the example plug-in's source is compiled against
// the bridge, written into a jar with xplug-jar, packed onto the module image with xplug-pack, and run and
// checked with fmsim. The outputs the guide shows are compared with what the tools print, so the guide
// cannot drift from the tools. The writer's kit is installed from this build into a folder outside the
// source and build trees, moved, and the plug-in built there from an empty folder with the kit's CMake
// package and with Maven, as the guide shows. With XPLUG_KIT_ARCHIVE naming the archive scripts/kit made,
// the same tests take that kit instead, with every target's module image: the CMake build then makes
// every target's file, and with XPLUG_KIT_WINDOWS_FMSIM naming a Windows fmsim.exe (scripts/kit runs the
// test in a Wine prefix of its own) the 64-bit Windows file answers --info under Wine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/fmsim_command_test.h"
#include "testsupport/read_file.h"

namespace xplug::testing {
namespace {

namespace fs = std::filesystem;

// The manifest the guide writes with xplug-jar, in the guide's order.
const std::vector<std::string> kManifestEntries = {
    "Manifest-Version=1.0",     "plugin-name=Hello",
    "plugin-version=1.0",       "plugin-help=Greets, adds and repeats text",
    "plugin-options=HELO1nnYn", "pluginClassName=com.example.hello.HelloPlugin",
};

const char* const kExampleFiles[] = {"HelloPlugin.java", "hello.checks"};

// The names of a zip archive's entries, one a line.
std::string entryNames(const fs::path& zipPath) {
  std::string names;
  unzFile zip = unzOpen(zipPath.string().c_str());
  if (zip == nullptr) return names;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info info{};
    char name[1024];
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK) {
      names += std::string(name) + "\n";
    }
  }
  unzClose(zip);
  return names;
}

std::string describe(const CommandResult& run) {
  return "exit status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// Every tool runs with its temporary and home folders inside the test's folder, so that neither the
// module's jar copy nor the Java VM's user preferences land in the real home folder.
class GuideWalkthrough : public FmsimCommandTest {
 protected:
  GuideWalkthrough() : FmsimCommandTest({.folderStem = "guide-", .privateHome = true}) {}

  void SetUp() override {
    FmsimCommandTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* sub : {"work", "documents", "appdata"}) fs::create_directories(root_ / sub);
    guide_ = readFile(GUIDE_PATH);
    ASSERT_FALSE(guide_.empty()) << "cannot read " << GUIDE_PATH;
    // The guide works in the plug-in's folder with relative paths; so does the test (each test case is
    // a process of its own).
    previousFolder_ = fs::current_path();
    fs::current_path(work());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!previousFolder_.empty()) fs::current_path(previousFolder_, ignored);
    FmsimCommandTest::TearDown();
  }

  fs::path work() const { return root_ / "work"; }

  // The guide's steps from the empty folder to the packed module.
  void buildPlugin(const std::string& options = "plugin-options=HELO1nnYn") {
    for (const char* name : kExampleFiles) {
      fs::copy_file(fs::path(GUIDE_EXAMPLE_DIR) / name, work() / name);
    }
    CommandResult compiled = run(
        XPLUG_JAVAC, {"--release", "8", "-classpath", XPLUG_BRIDGE_JAR, "-d", "classes", "HelloPlugin.java"});
    ASSERT_EQ(compiled.status, 0) << describe(compiled);

    std::vector<std::string> jarArguments{"hello.jar"};
    for (const std::string& entry : kManifestEntries) {
      jarArguments.insert(jarArguments.end(),
                          {"--manifest-entry", entry.rfind("plugin-options=", 0) == 0 ? options : entry});
    }
    jarArguments.insert(jarArguments.end(), {"--dir", "classes", "--jar", XPLUG_BRIDGE_JAR});
    jarred_ = run(XPLUG_JAR_PATH, jarArguments);
    ASSERT_EQ(jarred_.status, 0) << describe(jarred_);

    CommandResult packed = run(XPLUG_PACK_PATH, {XPLUG_MODULE_IMAGE, "hello.jar", "Hello.fmx"});
    ASSERT_EQ(packed.status, 0) << describe(packed);
  }

  // fmsim with the packed plug-in the guide built.
  CommandResult fmsim(std::vector<std::string> arguments, const std::string& input = {}) const {
    arguments.insert(arguments.begin(),
                     {"--common-appdata", (root_ / "appdata").string(), "--plugin", "Hello.fmx"});
    return FmsimCommandTest::fmsim(arguments, input);
  }

  // The guide shows this output of a command verbatim.
  void expectGuideShows(const std::string& output) const {
    EXPECT_NE(guide_.find(output), std::string::npos) << "the guide does not show this output:\n" << output;
  }

  fs::path previousFolder_;
  std::string guide_;
  CommandResult jarred_;
};

TEST_F(GuideWalkthrough, GuideShowsTheExampleFilesAndManifestAsTheTestUsesThem) {
  for (const char* name : kExampleFiles) {
    const std::string file = readFile(fs::path(GUIDE_EXAMPLE_DIR) / name);
    ASSERT_FALSE(file.empty()) << name;
    EXPECT_NE(guide_.find("\n" + file + "```\n"), std::string::npos)
        << "the guide's copy of " << name << " differs from docs/examples/hello/" << name;
  }
  for (const std::string& entry : kManifestEntries) {
    const bool plain = guide_.find("--manifest-entry " + entry + " ") != std::string::npos;
    const bool quoted = guide_.find("--manifest-entry \"" + entry + "\" ") != std::string::npos;
    EXPECT_TRUE(plain || quoted) << "the guide's xplug-jar command lacks " << entry;
  }
}

TEST_F(GuideWalkthrough, PackedPluginAnswersWithItsManifestAndFunctions) {
  ASSERT_NO_FATAL_FAILURE(buildPlugin());
  EXPECT_EQ(jarred_.err, "") << "the guide's plug-in builds without warnings";

  CommandResult info = fmsim({"--info"});
  EXPECT_EQ(info.status, 0) << describe(info);
  EXPECT_EQ(info.out, "128: Hello\n129: Greets, adds and repeats text (1.0)\n131: HELO1nnYn\n");
  expectGuideShows(info.out);

  CommandResult functions = fmsim({"--functions"});
  EXPECT_EQ(functions.status, 0) << describe(functions);
  EXPECT_EQ(functions.out,
            "Hello_Add\tHello_Add( a ; b )\nHello_Greet\tHello_Greet( name { ; greeting } )\tGreets a name, "
            "with Hello unless a greeting is given\n"
            "Hello_Repeat\tHello_Repeat( text ; count )\n");
  expectGuideShows(functions.out);
}

TEST_F(GuideWalkthrough, PackedPluginEvaluatesFromTheCommandLineAndStandardInput) {
  ASSERT_NO_FATAL_FAILURE(buildPlugin());

  CommandResult evaluated = fmsim({"-e", "Hello_Greet(\"World\")", "-e", "Hello_Add(2; 40)"});
  EXPECT_EQ(evaluated.status, 0) << describe(evaluated);
  EXPECT_EQ(evaluated.out, "Hello, World!\n42\n");
  expectGuideShows("-e 'Hello_Greet(\"World\")' -e 'Hello_Add(2; 40)'\n" + evaluated.out);

  CommandResult piped = fmsim({}, "Hello_Repeat(\"ab\"; 3)\n");
  EXPECT_EQ(piped.status, 0) << describe(piped);
  EXPECT_EQ(piped.out, "ababab\n");
  expectGuideShows("echo 'Hello_Repeat(\"ab\"; 3)' | \"$XPLUG/bin/fmsim\" --plugin Hello.fmx\n" + piped.out);
}

TEST_F(GuideWalkthrough, ChecksFilePassesAndAFailedCheckFailsTheRun) {
  ASSERT_NO_FATAL_FAILURE(buildPlugin());

  CommandResult checked = fmsim({"--check", "hello.checks"});
  EXPECT_EQ(checked.status, 0) << describe(checked);
  EXPECT_EQ(checked.out, "8 passed, 0 failed\n");
  expectGuideShows("--check hello.checks\n" + checked.out);

  std::string checks = readFile(work() / "hello.checks");
  const std::string line = "Hello_Add(2; 40) => 42";
  ASSERT_NE(checks.find(line), std::string::npos);
  checks.replace(checks.find(line), line.size(), "Hello_Add(2; 40) => 41");
  std::ofstream(work() / "broken.checks", std::ios::binary) << checks;
  CommandResult broken = fmsim({"--check", "broken.checks"});
  EXPECT_EQ(broken.status, 1) << describe(broken);
  EXPECT_EQ(broken.out, "line 4: Hello_Add(2; 40): expected 41, got 42\n7 passed, 1 failed\n");
  expectGuideShows("`line 4: Hello_Add(2; 40): expected 41, got 42`");
}

TEST_F(GuideWalkthrough, FunctionErrorReachesTheCallerAndTheLogWhereTheGuideSays) {
  ASSERT_NO_FATAL_FAILURE(buildPlugin());

  CommandResult failed = fmsim({"--log", "-e", "Hello_Repeat(\"ab\"; -1)"});
  EXPECT_EQ(failed.status, 1) << describe(failed);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("error 10: "), std::string::npos) << failed.err;
  // --log echoes the module's own lines, and the bridge's.
  EXPECT_NE(failed.err.find("(C++ "), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find(" *** INIT for Hello_FMPro at "), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find(") The function Hello_Repeat returned error 10: "), std::string::npos)
      << failed.err;

  const std::string log = readFile(root_ / "documents" / "KvtPlugin Logs" / "Hello_FMPro.log");
  EXPECT_NE(log.find(") The function Hello_Repeat returned error 10: Hello_Repeat takes a count from 0 to "
                     "1000, not -1"),
            std::string::npos)
      << log;
  // java.util.logging reaches the same log.
  EXPECT_NE(log.find(") WARNING com.example.hello: refusing the count -1\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(root_ / "documents" / "KvtPlugin Logs" / "miscellaneous.log"));
  EXPECT_EQ(readFile(root_ / "temp" / "Hello.jar"), readFile(work() / "hello.jar"));
  EXPECT_TRUE(fs::exists(root_ / "temp" / "Kvttemp.log"));

  // Without --log, what the function logged comes under its error, as the guide shows (the test's
  // JAVA_TOOL_OPTIONS make the VM say so first).
  CommandResult quiet = fmsim({"-e", "Hello_Repeat(\"ab\"; -1)"});
  EXPECT_EQ(quiet.status, 1) << describe(quiet);
  const size_t error = quiet.err.find("error 10: ");
  ASSERT_NE(error, std::string::npos) << describe(quiet);
  expectGuideShows("-e 'Hello_Repeat(\"ab\"; -1)'\n" + quiet.err.substr(error));
}

// The id is written twice, in plugin-options and in pluginId(); a difference keeps the plug-in from
// starting and the log says why.
TEST_F(GuideWalkthrough, PluginIdDifferingFromTheOptionsStringIsLoggedAndKeepsThePluginDisabled) {
  ASSERT_NO_FATAL_FAILURE(buildPlugin("plugin-options=HELX1nnYn"));
  // xplug-jar finds no "HELX" in the plug-in class and says so, but writes the jar.
  EXPECT_NE(
      jarred_.err.find("xplug-jar: warning: the plug-in class com.example.hello.HelloPlugin holds no text "
                       "\"HELX\", the id plugin-options starts with"),
      std::string::npos)
      << jarred_.err;

  CommandResult evaluated = fmsim({"-e", "Hello_Add(2; 40)"});
  EXPECT_NE(evaluated.status, 0) << describe(evaluated);
  const std::string log = readFile(root_ / "documents" / "KvtPlugin Logs" / "Hello_FMPro.log");
  EXPECT_NE(log.find("The plug-in id \"HELO\" of pluginId() differs from \"HELX\" at the start of "
                     "plugin-options; the plug-in stays disabled"),
            std::string::npos)
      << log;
}

// The guide's plug-in with three of Debian's library jars, which all hold META-INF/NOTICE.txt and
// META-INF/LICENSE.txt: the jar keeps each library's licence files and the plug-in runs.
TEST_F(GuideWalkthrough, PluginWithDebianLibrariesIsMergedIntoOneJarAndRuns) {
  const std::string java = DEBIAN_JAVA_DIR;
  const std::vector<std::string> libraries = {"commons-lang3", "commons-io", "commons-codec"};
  for (const std::string& library : libraries) {
    ASSERT_TRUE(fs::exists(java + "/" + library + ".jar"))
        << java << "/" << library << ".jar is missing: scripts/setup installs it";
  }
  const std::string source = readFile(fs::path(GUIDE_LIBRARIES_DIR) / "TextToolsPlugin.java");
  ASSERT_FALSE(source.empty());
  EXPECT_NE(guide_.find("\n" + source + "```\n"), std::string::npos)
      << "the guide's copy of TextToolsPlugin.java differs from docs/examples/libraries";
  fs::copy_file(fs::path(GUIDE_LIBRARIES_DIR) / "TextToolsPlugin.java", work() / "TextToolsPlugin.java");

  std::string classPath = XPLUG_BRIDGE_JAR;
  for (const std::string& library : libraries) classPath += ":" + java + "/" + library + ".jar";
  CommandResult compiled =
      run(XPLUG_JAVAC, {"--release", "8", "-classpath", classPath, "-d", "classes", "TextToolsPlugin.java"});
  ASSERT_EQ(compiled.status, 0) << describe(compiled);
  std::vector<std::string> jarArguments{"texttools.jar",
                                        "--manifest-entry",
                                        "Manifest-Version=1.0",
                                        "--manifest-entry",
                                        "plugin-name=TextTools",
                                        "--manifest-entry",
                                        "plugin-options=TXTL1nnYn",
                                        "--manifest-entry",
                                        "pluginClassName=com.example.texttools.TextToolsPlugin",
                                        "--dir",
                                        "classes",
                                        "--jar",
                                        XPLUG_BRIDGE_JAR};
  for (const std::string& library : libraries)
    jarArguments.insert(jarArguments.end(), {"--jar", java + "/" + library + ".jar"});
  CommandResult jarred = run(XPLUG_JAR_PATH, jarArguments);
  ASSERT_EQ(jarred.status, 0) << describe(jarred);
  const std::string listed = entryNames(work() / "texttools.jar");
  for (const std::string& library : libraries) {
    EXPECT_NE(listed.find("META-INF/licenses/" + library + "/NOTICE.txt\n"), std::string::npos) << library;
    EXPECT_NE(listed.find("META-INF/licenses/" + library + "/LICENSE.txt\n"), std::string::npos) << library;
  }
  CommandResult packed = run(XPLUG_PACK_PATH, {XPLUG_MODULE_IMAGE, "texttools.jar", "TextTools.fmx"});
  ASSERT_EQ(packed.status, 0) << describe(packed);

  CommandResult evaluated =
      FmsimCommandTest::fmsim({"--common-appdata", (root_ / "appdata").string(), "--plugin", "TextTools.fmx",
                               "-e", "Text_Extension(\"photo.JPG\")", "-e",
                               "Text_Abbreviate(\"abcdefghij\"; 7)", "-e", "Text_Sha256(\"abc\")"});
  EXPECT_EQ(evaluated.status, 0) << describe(evaluated);
  EXPECT_EQ(evaluated.out,
            "JPG\nabcd...\nba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
  expectGuideShows("-e 'Text_Extension(\"photo.JPG\")'\n```\n\nprints `JPG`.");
}

// The guide's commands of the kit's routes, as the guide shows them; "$XPLUG" is the kit's folder.
const std::vector<std::string> kCmakeRoute[] = {
    {"cmake", "-S", ".", "-B", "build", "-DCMAKE_PREFIX_PATH=\"$XPLUG\""},
    {"cmake", "--build", "build"},
    {"ctest", "--test-dir", "build"},
};
const std::vector<std::string> kMavenRoute = {"mvn", "-o", "-Dmaven.repo.local=/usr/share/maven-repo",
                                              "-Dxplug.home=\"$XPLUG\"", "verify"};

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

// The command as a line of its own in the guide.
std::string commandLine(const std::vector<std::string>& words) {
  std::string line = "\n";
  line += joined(words);
  line += '\n';
  return line;
}

// A fresh folder in the system's temporary folder, away from the source and the build trees; empty
// when it cannot be made.
fs::path makeOutsideFolder() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return {};
  std::string pattern = (base / "xplug-kit-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Whether `file` holds `text` anywhere in its bytes.
bool fileHolds(const fs::path& file, const std::string& text) {
  return readFile(file).find(text) != std::string::npos;
}

// The kit scripts/kit made, when the environment names its archive; empty otherwise.
std::string kitArchive() {
  const char* archive = std::getenv("XPLUG_KIT_ARCHIVE");
  return archive != nullptr ? archive : "";
}

// The targets whose module image a kit holds: the folders of lib/xplug.
std::vector<std::string> kitTargets(const fs::path& kit) {
  std::vector<std::string> targets;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kit / "lib" / "xplug", error)) {
    if (entry.is_directory()) targets.push_back(entry.path().filename().string());
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

// The bare module image's name in a kit's target folder.
std::string imageName(const std::string& target) {
  if (target == "windows-x86_64") return "xplug.fmx64";
  if (target == "windows-i686") return "xplug.fmx";
  return "xplug.so";
}

// The kit installed with `cmake --install` from this build (or unpacked from scripts/kit's archive), then
// moved, so that nothing of it can lean on where it was installed; the plug-in's folder empty beside it,
// and the current folder.
class GuideOutsideTheTree : public GuideWalkthrough {
 protected:
  void SetUp() override {
    GuideWalkthrough::SetUp();
    if (HasFatalFailure()) return;
    if (!KIT_RUNS_HERE)
      GTEST_SKIP() << "a cross build's kit is for another kind of machine than this one's own builds";
    outside_ = makeOutsideFolder();
    ASSERT_FALSE(outside_.empty()) << "cannot make a folder in the temporary folder";
    if (kitArchive().empty()) {
      CommandResult installed =
          run(CMAKE_PATH, {"--install", XPLUG_BUILD_DIR, "--prefix", (outside_ / "stage").string()});
      ASSERT_EQ(installed.status, 0) << describe(installed);
      fs::rename(outside_ / "stage", kit());
    } else {
      // The archive holds one folder, the kit.
      fs::create_directories(outside_ / "stage");
      CommandResult unpacked = run(TAR_PATH, {"-xzf", kitArchive(), "-C", (outside_ / "stage").string()});
      ASSERT_EQ(unpacked.status, 0) << describe(unpacked);
      std::vector<fs::path> top;
      for (const fs::directory_entry& entry : fs::directory_iterator(outside_ / "stage"))
        top.push_back(entry);
      ASSERT_EQ(top.size(), 1u) << "the kit's archive holds more than its folder";
      fs::rename(top[0], kit());
    }
    fs::create_directories(plugin());
    fs::current_path(plugin());
  }
  void TearDown() override {
    GuideWalkthrough::TearDown();
    std::error_code ignored;
    if (!outside_.empty()) fs::remove_all(outside_, ignored);
  }

  fs::path kit() const { return outside_ / "kit"; }
  fs::path plugin() const { return outside_ / "hello"; }

  // A guide command with the kit's folder for "$XPLUG", the program found where the test knows it.
  CommandResult runGuideCommand(std::vector<std::string> words, const std::string& program) const {
    for (std::string& word : words) {
      const std::string variable = "\"$XPLUG\"";
      if (std::string::size_type at = word.find(variable); at != std::string::npos) {
        word.replace(at, variable.size(), kit().string());
      }
    }
    words.erase(words.begin());
    return run(program, words);
  }

  // The kit's own fmsim, with the test's folders.
  CommandResult kitFmsim(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(),
                     {"--documents", documents().string(), "--common-appdata", (root_ / "appdata").string()});
    return run((kit() / "bin" / "fmsim").string(), arguments);
  }

  void copyExample(const char* name, const fs::path& to) const {
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::path(GUIDE_EXAMPLE_DIR) / name, to);
    const std::string file = readFile(to);
    ASSERT_FALSE(file.empty()) << name;
    EXPECT_NE(guide_.find("\n" + file + "```\n"), std::string::npos)
        << "the guide's copy of " << name << " differs from docs/examples/hello/" << name;
  }

  // The Hello plug-in's file for every target of the kit, packed from `jar` into `plugins`/<target>/, and
  // with scripts/kit's kit and a Windows fmsim.exe, the 64-bit Windows file's --info under Wine.
  void expectEveryTargetsFile(const fs::path& plugins, const fs::path& jar) const {
    // One file per target of the kit, in the target's folder with the name FileMaker loads there.
    const std::vector<std::string> targets = kitTargets(kit());
    ASSERT_FALSE(targets.empty());
    for (const std::string& target : targets) {
      const std::string name = target == "windows-x86_64" ? "Hello.fmx64" : "Hello.fmx";
      const fs::path file = plugins / target / name;
      ASSERT_TRUE(fs::is_regular_file(file)) << file << " was not made";
      // The image, then the jar at the offset the image reads it from.
      const std::string image = readFile(kit() / "lib" / "xplug" / target / imageName(target));
      const std::string packed = readFile(file);
      EXPECT_EQ(packed.substr(0, image.size()), image) << target;
      EXPECT_EQ(packed.substr(packed.size() - fs::file_size(jar)), readFile(jar)) << target;
    }
    if (!kitArchive().empty()) {
      EXPECT_EQ(targets,
                (std::vector<std::string>{"linux-arm64", "linux-x86_64", "windows-i686", "windows-x86_64"}))
          << "scripts/kit's kit holds every target's module image";
    }

    // The 64-bit Windows file under Wine, with a Windows fmsim.exe.
    const char* windowsFmsim = std::getenv("XPLUG_KIT_WINDOWS_FMSIM");
    if (windowsFmsim == nullptr || *windowsFmsim == '\0' || kitArchive().empty()) {
      std::printf(
          "skipped: the 64-bit Windows file under Wine (scripts/kit runs it with every target built)\n");
      return;
    }
    const fs::path windowsFile = plugins / "windows-x86_64" / "Hello.fmx64";
    CommandResult windowsInfo =
        run(WINE_PATH, {windowsFmsim, "--plugin", "Z:" + windowsFile.string(), "--info"});
    EXPECT_EQ(windowsInfo.status, 0) << describe(windowsInfo);
    std::string plain;
    for (char c : windowsInfo.out) {
      if (c != '\r') plain += c;
    }
    EXPECT_EQ(plain, "128: Hello\n129: Greets, adds and repeats text (1.0)\n131: HELO1nnYn\n")
        << describe(windowsInfo);
  }

  // The guide's Maven command in the plug-in's folder, in batch mode (plain output without colours) and
  // with `goal` in place of the guide's.
  CommandResult maven(const std::string& goal) const {
    std::vector<std::string> words = kMavenRoute;
    words.back() = goal;
    words.insert(words.begin() + 1, "--batch-mode");
    return runGuideCommand(words, MAVEN_PATH);
  }

  fs::path outside_;
};

TEST_F(GuideOutsideTheTree, InstalledKitHasTheWritersFilesAndNamesNeitherTreeAfterItMoved) {
  for (const char* file :
       {"bin/fmsim", "bin/xplug-jar", "bin/xplug-pack", "lib/xplug/" XPLUG_TARGET_NAME "/xplug.so",
        "lib/libFMWrapper.so", "lib/libsimdesktop.so", "lib/libxplug_testkit.so", "java/xplug-bridge.jar",
        "java/xplug-bridge-sources.jar", "java/xplug-bridge-javadoc.jar", "java/xplug-testkit.jar",
        "java/xplug-testkit-sources.jar", "java/xplug-testkit-javadoc.jar", "plugins/XPlugExample.fmx",
        "lib/cmake/xplug/xplugConfig.cmake", "lib/cmake/xplug/xplugConfigVersion.cmake",
        "lib/cmake/xplug/XplugPlugin.cmake"}) {
    EXPECT_TRUE(fs::is_regular_file(kit() / file)) << file << " is not in the kit";
  }
  // The programs find their libraries, and the package its files, relative to themselves.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kit())) {
    if (!entry.is_regular_file()) continue;
    // A program with debug information names its sources; the run paths it finds its libraries by are
    // the same in every build, and are checked in the builds without it.
    if (!KIT_BINARIES_WITHOUT_PATHS && readFile(entry.path())
                                               .rfind("\x7f"
                                                      "ELF",
                                                      0) == 0)
      continue;
    EXPECT_FALSE(fileHolds(entry.path(), XPLUG_BUILD_DIR)) << entry.path() << " names the build tree";
    EXPECT_FALSE(fileHolds(entry.path(), XPLUG_SOURCE_DIR)) << entry.path() << " names the source tree";
    EXPECT_FALSE(fileHolds(entry.path(), (outside_ / "stage").string()))
        << entry.path() << " names the folder it was installed in";
  }
  // Without --plugin, the kit's fmsim runs the kit's example plug-in.
  CommandResult example = kitFmsim({"-e", "XPEx_Add(2; 40)"});
  EXPECT_EQ(example.status, 0) << describe(example);
  EXPECT_EQ(example.out, "42\n");
  expectGuideShows("cmake --install build --prefix ");
}

TEST_F(GuideOutsideTheTree, PluginBuildsFromAnEmptyFolderWithTheInstalledCMakePackage) {
  for (const char* name : {"CMakeLists.txt", "HelloPlugin.java", "hello.checks", "HelloPluginTest.java"}) {
    ASSERT_NO_FATAL_FAILURE(copyExample(name, plugin() / name));
  }
  const char* const programs[] = {CMAKE_PATH, CMAKE_PATH, CTEST_PATH};
  for (std::size_t step = 0; step < std::size(kCmakeRoute); ++step) {
    expectGuideShows(commandLine(kCmakeRoute[step]));
    std::vector<std::string> words = kCmakeRoute[step];
    const bool last = step + 1 == std::size(kCmakeRoute);
    // The sanitizer build's test kit needs its runtime preloaded into the JUnit test's VM, which the
    // plug-in's own build does not do; the checks run all the same.
    if (last && !KIT_RUNS_IN_MAVEN) words.insert(words.end(), {"-E", "hello_junit"});
    CommandResult ran = runGuideCommand(words, programs[step]);
    ASSERT_EQ(ran.status, 0) << joined(words) << "\n" << describe(ran);
    // Every image of the kit records its offset: xplug-pack never falls back to its own.
    EXPECT_EQ((ran.out + ran.err).find("no attached-jar record"), std::string::npos) << describe(ran);
    if (last) {
      // ctest ran the plug-in's checks with the kit's fmsim and its JUnit tests with the kit's test kit.
      EXPECT_NE(ran.out.find("hello_checks ....."), std::string::npos) << ran.out;
      if (KIT_RUNS_IN_MAVEN) {
        EXPECT_NE(ran.out.find("hello_junit ....."), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("100% tests passed, 0 tests failed out of 2"), std::string::npos) << ran.out;
      } else {
        EXPECT_NE(ran.out.find("100% tests passed, 0 tests failed out of 1"), std::string::npos) << ran.out;
      }
    }
  }
  // The jar carries the manifest first, then the plug-in's and the bridge's classes.
  const std::string listed = entryNames(plugin() / "build" / "hello.jar");
  EXPECT_EQ(listed.rfind("META-INF/MANIFEST.MF\n", 0), 0u) << listed;
  EXPECT_NE(listed.find("com/example/hello/HelloPlugin.class\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("com/kelvo/xplug/PluginBridge.class\n"), std::string::npos) << listed;

  ASSERT_NO_FATAL_FAILURE(
      expectEveryTargetsFile(plugin() / "build" / "plugins", plugin() / "build" / "hello.jar"));

  const std::string linuxFile = "build/plugins/" XPLUG_TARGET_NAME "/Hello.fmx";
  CommandResult info = kitFmsim({"--plugin", linuxFile, "--info"});
  EXPECT_EQ(info.status, 0) << describe(info);
  EXPECT_EQ(info.out, "128: Hello\n129: Greets, adds and repeats text (1.0)\n131: HELO1nnYn\n");
  CommandResult checked = kitFmsim({"--plugin", linuxFile, "--check", "hello.checks"});
  EXPECT_EQ(checked.status, 0) << describe(checked);
  EXPECT_EQ(checked.out, "8 passed, 0 failed\n");
}

TEST_F(GuideOutsideTheTree, PluginBuildsFromAnEmptyFolderWithMavenOfflineAndItsTestsRunThePackedModule) {
  if (!KIT_RUNS_IN_MAVEN) GTEST_SKIP() << "the sanitizer build's test kit needs its runtime preloaded";
  ASSERT_STRNE(MAVEN_PATH, "") << "no mvn: scripts/setup installs Debian's maven and its plug-ins";
  ASSERT_TRUE(fs::is_directory(DEBIAN_MAVEN_REPOSITORY)) << "scripts/setup installs Debian's Maven plug-ins";
  ASSERT_NO_FATAL_FAILURE(copyExample("pom.xml", plugin() / "pom.xml"));
  ASSERT_NO_FATAL_FAILURE(
      copyExample("HelloPlugin.java", plugin() / "src/main/java/com/example/hello/HelloPlugin.java"));
  ASSERT_NO_FATAL_FAILURE(
      copyExample("HelloPluginTest.java", plugin() / "src/test/java/com/example/hello/HelloPluginTest.java"));
  fs::copy_file(fs::path(GUIDE_EXAMPLE_DIR) / "hello.checks", plugin() / "hello.checks");

  expectGuideShows(commandLine(kMavenRoute));
  CommandResult built = maven(kMavenRoute.back());
  ASSERT_EQ(built.status, 0) << describe(built);
  // The plug-in's JUnit tests ran against the packed module, in the test phase before packaging, and
  // verify ran the checks file against it.
  EXPECT_NE(built.out.find("Tests run: 4, Failures: 0, Errors: 0, Skipped: 0"), std::string::npos)
      << built.out;
  EXPECT_NE(built.out.find("\n8 passed, 0 failed\n"), std::string::npos) << built.out;
  EXPECT_NE(built.out.find("BUILD SUCCESS"), std::string::npos) << built.out;

  // The one pack step made the file of every target the kit holds.
  ASSERT_NO_FATAL_FAILURE(
      expectEveryTargetsFile(plugin() / "target" / "plugins", plugin() / "target" / "hello.jar"));
  const std::string linuxFile = "target/plugins/" XPLUG_TARGET_NAME "/Hello.fmx";
  CommandResult checked = kitFmsim({"--plugin", linuxFile, "--check", "hello.checks"});
  EXPECT_EQ(checked.status, 0) << describe(checked);
  EXPECT_EQ(checked.out, "8 passed, 0 failed\n");
  CommandResult info = kitFmsim({"--plugin", linuxFile, "--info"});
  EXPECT_EQ(info.out, "128: Hello\n129: Greets, adds and repeats text (1.0)\n131: HELO1nnYn\n");

  // Every Maven plug-in is pinned to a version Debian packages: clean runs offline as well.
  CommandResult cleaned = maven("clean");
  EXPECT_EQ(cleaned.status, 0) << describe(cleaned);
  EXPECT_FALSE(fs::exists(plugin() / "target"));
}

// The guide's library plug-in built with Maven: its libraries are the pom's dependencies, packed into the
// plug-in's jar from them. A library the jar lacks (here one marked `provided`, so that the plug-in still
// compiles) fails verify, where the checks file runs against the packed module, as FileMaker would fail
// the call; a library left out of the pom altogether fails the compilation.
TEST_F(GuideOutsideTheTree, LibraryPluginPacksThePomsDependenciesAndVerifyFailsWithoutOne) {
  if (!KIT_RUNS_IN_MAVEN) GTEST_SKIP() << "the sanitizer build's kit does not run in Maven's VMs";
  ASSERT_STRNE(MAVEN_PATH, "") << "no mvn: scripts/setup installs Debian's maven and its plug-ins";
  const std::string pom = readFile(fs::path(GUIDE_LIBRARIES_DIR) / "pom.xml");
  const std::string codec =
      "    <dependency>\n"
      "      <groupId>commons-codec</groupId>\n"
      "      <artifactId>commons-codec</artifactId>\n"
      "      <version>1.15</version>\n"
      "    </dependency>\n";
  ASSERT_NE(pom.find(codec), std::string::npos) << "the example's pom names commons-codec otherwise";
  EXPECT_NE(guide_.find(codec), std::string::npos) << "the guide does not show the pom's dependency";
  std::string provided = codec;
  provided.insert(provided.find("    </dependency>"), "      <scope>provided</scope>\n");

  struct Case {
    const char* what;
    std::string dependency;
    bool builds;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"every library in the pom", codec, true, {"\n3 passed, 0 failed\n", "BUILD SUCCESS"}},
      {"commons-codec provided, left out of the jar",
       provided,
       false,
       {"line 4: error -1:\n", "java.lang.NoClassDefFoundError: org/apache/commons/codec/digest/DigestUtils",
        "line 4: Text_Sha256(\"abc\"): expected ", "\n2 passed, 1 failed\n", "BUILD FAILURE"}},
      {"commons-codec not in the pom",
       "",
       false,
       {"package org.apache.commons.codec.digest does not exist", "BUILD FAILURE"}},
  };
  fs::copy_file(fs::path(GUIDE_LIBRARIES_DIR) / "texttools.checks", plugin() / "texttools.checks");
  fs::create_directories(plugin() / "src/main/java/com/example/texttools");
  fs::copy_file(fs::path(GUIDE_LIBRARIES_DIR) / "TextToolsPlugin.java",
                plugin() / "src/main/java/com/example/texttools/TextToolsPlugin.java");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string changed = pom;
    changed.replace(changed.find(codec), codec.size(), c.dependency);
    std::ofstream(plugin() / "pom.xml", std::ios::binary | std::ios::trunc) << changed;
    std::error_code ignored;
    fs::remove_all(plugin() / "target", ignored);

    CommandResult built = maven("verify");
    EXPECT_EQ(built.status == 0, c.builds) << describe(built);
    // fmsim's report of the failed call is on Maven's standard error, the rest on its output.
    const std::string said = built.out + built.err;
    for (const std::string& text : c.said)
      EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
    // The guide shows fmsim's report of the call that lacked its library, as fmsim prints it.
    const std::string::size_type report = said.find("line 4: error -1:\n");
    if (c.dependency == provided && report != std::string::npos) {
      const std::string::size_type reportEnd = said.find("DigestUtils\n", report);
      ASSERT_NE(reportEnd, std::string::npos) << said;
      expectGuideShows(said.substr(report, reportEnd + 12 - report));
    }
    if (!c.builds) continue;
    // Each library went into the jar, its licence files kept under its own name.
    const std::string listed = entryNames(plugin() / "target" / "texttools.jar");
    for (const char* library : {"commons-lang3-3.12.0", "commons-io-2.11.0", "commons-codec-1.15"}) {
      EXPECT_NE(listed.find(std::string("META-INF/licenses/") + library + "/LICENSE.txt\n"),
                std::string::npos)
          << library << "\n"
          << listed;
    }
    EXPECT_NE(listed.find("org/apache/commons/codec/digest/DigestUtils.class\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace xplug::testing
