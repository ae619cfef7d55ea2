// The copy of the jar appended to the module file: where it goes, what it holds, and every refusal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/attached_jar.h"
#include "archive_test_env.h"
#include "fmx/fmx_extern.h"
#include "platform/platform.h"
#include "session/host_session.h"

namespace xplug {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The jars in a folder; the log may keep its own files there.
std::vector<std::string> jarsIn(const std::string& folder) {
  // Only the top level of the folder is listed and only names ending in .jar count, so log files
  // beside a copy never make a test fail.
  std::vector<std::string> jars;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".jar") jars.push_back(entry.path().string());
  }
  return jars;
}

// The bytes placed after the attached-jar offset; tests compare the copy against them byte for
// byte.
const std::string kJarBytes = "PK\3\4 the attached jar's bytes, copied as they are \0\xff end";

// Each test gets a fresh folder, TEMP pointing at its own temp subfolder, and a fresh call record
// made current, so writeAttachedJarFile finds the module through that record and writes its copy
// inside this test's folder.
class AttachedJarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::makeTestFolder();
    ASSERT_FALSE(folder_.empty());
    temp_ = folder_ + "/temp";
    fs::create_directories(temp_);
    // The copy is named after the module file with .jar in place of its extension and placed in
    // TEMP, so pointing TEMP here keeps every copy inside the test's folder.
    setenv("TEMP", temp_.c_str(), 1);
    record_ = ExternCallRecord{};
    // writeAttachedJarFile finds the module instance through this global; TearDown clears it so
    // nothing reaches the fixture's record once the fixture is gone.
    currentCallRecord = &record_;
  }
  void TearDown() override { currentCallRecord = nullptr; }

  // Loads a module file at `path` and gives it `bytes` as its content on disk.
  void installModule(const std::string& path, const std::string& bytes) {
    // The instance ID stays tied to this path, so replacing the file afterwards changes what the
    // code reads without changing which module it resolves.
    record_.instanceID = test::loadModuleFileAt(path);
    fs::remove(path);
    writeFile(path, bytes);
  }

  // A module image padded to the offset, followed by `jar`. The padding is left as a hole in the file,
  // since debug builds use an offset of many megabytes.
  void installPackedModule(const std::string& path, const std::string& jar) {
    installModule(path,
                  "\x7f"
                  "ELF image");
    // Extending the file to exactly attachedJarOffset makes the jar appended next start at that
    // offset; the bytes between the image's end and the offset read back as zeros.
    fs::resize_file(path, static_cast<uintmax_t>(attachedJarOffset));
    // A temporary stream in append mode, closed at the end of the statement, so the jar is on disk
    // before the test calls the code.
    std::ofstream(path, std::ios::binary | std::ios::app) << jar;
  }

  std::string folder_;
  std::string temp_;
  ExternCallRecord record_{};
};

// The first call logs one line before writing, then sets jarWritten, modulePath and jarPath, the
// globals the rest of the module reads afterwards.
TEST_F(AttachedJarTest, CopiesTheBytesAfterTheOffsetToTheTemporaryFolder) {
  const std::string module = folder_ + "/plugins/Example.fmx";
  installPackedModule(module, kJarBytes);
  const std::string expectedCopy = temp_ + "/Example.jar";

  test::startLogCapture();
  EXPECT_EQ(writeAttachedJarFile(), 1);
  EXPECT_EQ(test::stopLogCapture(),
            std::vector<std::string>{"writeAttachedJarFile(): writing jar " + expectedCopy});
  EXPECT_TRUE(jarWritten);
  EXPECT_EQ(*modulePath, module);
  EXPECT_STREQ(jarPath, expectedCopy.c_str());
  EXPECT_EQ(readFile(expectedCopy), kJarBytes);

  // A second run copies again over the first copy.
  fs::remove(expectedCopy);
  // With the first copy deleted, a second call must create it again rather than count on an
  // earlier run.
  EXPECT_EQ(writeAttachedJarFile(), 1);
  EXPECT_TRUE(jarWritten);
  EXPECT_EQ(readFile(expectedCopy), kJarBytes);
}

TEST_F(AttachedJarTest, CopyIsLargerThanOneBlockAndExact) {
  std::string jar;
  // Multiplying by 7 and narrowing to char cycles through every byte value in each run of 256, so
  // a byte dropped, repeated or changed anywhere in the 5000 shows up.
  for (int i = 0; i < 5000; ++i) jar += static_cast<char>(i * 7);
  installPackedModule(folder_ + "/Big.fmx", jar);
  EXPECT_EQ(writeAttachedJarFile(), 1);
  EXPECT_EQ(readFile(temp_ + "/Big.jar"), jar);
}

TEST_F(AttachedJarTest, ExistingCopyIsTruncatedAndRewritten) {
  installPackedModule(folder_ + "/Example.fmx", kJarBytes);
  // 10000 bytes, longer than the new copy, so any tail of the old file left behind would make the
  // comparison fail.
  writeFile(temp_ + "/Example.jar", std::string(10000, 'x'));
  EXPECT_EQ(writeAttachedJarFile(), 1);
  EXPECT_EQ(readFile(temp_ + "/Example.jar"), kJarBytes);
}

// Another process's VM may have the copy open while this process writes its own (FileMaker Server's
// engines start the same plug-in at once): the open copy keeps its bytes, the path gets the new copy
// whole, and no partial copy is left behind.
TEST_F(AttachedJarTest, ACopyOpenElsewhereKeepsItsBytesWhileANewOneReplacesIt) {
  installPackedModule(folder_ + "/Example.fmx", kJarBytes);
  ASSERT_EQ(writeAttachedJarFile(), 1);
  // Opened before the second write; reading it afterwards shows whether its file was rewritten in
  // place or the path was given a different file.
  std::ifstream held(temp_ + "/Example.jar", std::ios::binary);
  ASSERT_TRUE(held.is_open());

  const std::string newer(3000, 'n');
  installPackedModule(folder_ + "/Example.fmx", newer);
  ASSERT_EQ(writeAttachedJarFile(), 1);

  // Still the first copy's bytes: the second write replaced the file at the path instead of
  // writing into the one held open.
  std::string seen((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, kJarBytes);
  EXPECT_EQ(readFile(temp_ + "/Example.jar"), newer);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp_)) {
    names.push_back(entry.path().filename().string());
  }
  // The copy is written under a name ending in .part, so none may remain once it is in place.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return name.ends_with(".part"); }),
            0)
      << ::testing::PrintToString(names);
}

TEST_F(AttachedJarTest, ModuleWithoutAnAttachedJarGivesAnEmptyCopy) {
  const std::string module = folder_ + "/Example.fmx";
  // One file ends exactly at the offset and one of 100 bytes stops before it; in both nothing
  // follows the offset, so the copy comes out empty.
  for (const uintmax_t size : {static_cast<uintmax_t>(attachedJarOffset), uintmax_t{100}}) {
    SCOPED_TRACE(size);
    installModule(module, "image");
    fs::resize_file(module, size);
    // A stale copy each round shows that the empty result replaced an old file rather than leaving
    // it untouched.
    writeFile(temp_ + "/Example.jar", "stale copy");
    EXPECT_EQ(writeAttachedJarFile(), 1);
    EXPECT_TRUE(fs::exists(temp_ + "/Example.jar"));
    EXPECT_EQ(fs::file_size(temp_ + "/Example.jar"), 0u);
    // What the module then says instead of failing to read a manifest or a class from it.
    EXPECT_FALSE(jarCopyIsArchive());
  }
  installPackedModule(module, kJarBytes);
  EXPECT_EQ(writeAttachedJarFile(), 1);
  EXPECT_TRUE(jarCopyIsArchive());
}

TEST_F(AttachedJarTest, MissingModuleFileIsLoggedAndNothingIsWritten) {
  const std::string module = folder_ + "/Example.fmx";
  installPackedModule(module, kJarBytes);
  // The instance still names this path, so the code gets as far as logging the copy's path and
  // fails only when opening the module.
  fs::remove(module);

  test::startLogCapture();
  EXPECT_EQ(writeAttachedJarFile(), 0);
  const std::string copy = temp_ + "/Example.jar";
  EXPECT_EQ(test::stopLogCapture(),
            (std::vector<std::string>{"writeAttachedJarFile(): writing jar " + copy,
                                      "writeAttachedJarFile: failed to open " + module}));
  EXPECT_FALSE(jarWritten);
  // Failing before anything is written leaves no copy at all, not even an empty one.
  EXPECT_FALSE(fs::exists(copy));
}

// The log line expected when something other than this user's own file sits at the copy's path.
std::string plantedLine(const std::string& copy) {
  return "writeAttachedJarFile: " + copy +
         " is already there and is not this user's own file; the plug-in is not started from it. Delete "
         "it, or set TEMP to a folder of your own";
}

TEST_F(AttachedJarTest, CopyThatCannotBeCreatedIsLogged) {
  installPackedModule(folder_ + "/Example.fmx", kJarBytes);
  // This folder does not exist, so creating the copy's temporary file there fails.
  setenv("TEMP", (folder_ + "/no such folder").c_str(), 1);
  const std::string copy = folder_ + "/no such folder/Example.jar";

  test::startLogCapture();
  EXPECT_EQ(writeAttachedJarFile(), 0);
  // The temp log cannot be opened there either; only the copy's own lines matter here.
  std::vector<std::string> lines = test::stopLogCapture();
  // rfind with a start of 0 matches only at the beginning, so this keeps the lines starting with
  // writeAttachedJarFile and drops the log's complaints about its own file.
  std::erase_if(lines, [](const std::string& line) { return line.rfind("writeAttachedJarFile", 0) != 0; });
  // The copy is written under a name of this process's own first.
  const std::string part = copy + "." + std::to_string(::getpid()) + ".part";
  EXPECT_EQ(lines, (std::vector<std::string>{"writeAttachedJarFile(): writing jar " + copy,
                                             "writeAttachedJarFile: failed to open " + part}));
  EXPECT_FALSE(jarWritten);
}

TEST_F(AttachedJarTest, WhatIsPlantedAtTheCopysPathIsReportedAndLeftAlone) {
  installPackedModule(folder_ + "/Example.fmx", kJarBytes);
  const std::string copy = temp_ + "/Example.jar";
  const std::string victim = folder_ + "/victim";
  writeFile(victim, "precious");
  // A symbolic link to another file and a folder are both refused with the same message; the
  // link's target keeps its content and the planted entry stays where it was.
  for (const char* planted : {"link", "folder"}) {
    SCOPED_TRACE(planted);
    // remove_all takes away the previous round's link itself or its folder, not the file a link
    // points to.
    fs::remove_all(copy);
    if (std::string(planted) == "link") {
      fs::create_symlink(victim, copy);
    } else {
      fs::create_directory(copy);
    }
    test::startLogCapture();
    EXPECT_EQ(writeAttachedJarFile(), 0);
    EXPECT_EQ(test::stopLogCapture(),
              (std::vector<std::string>{"writeAttachedJarFile(): writing jar " + copy, plantedLine(copy)}));
    EXPECT_EQ(readFile(victim), "precious");
    // symlink_status looks at the entry itself, so a link counts as present without being
    // followed.
    EXPECT_TRUE(fs::exists(fs::symlink_status(copy)));
    EXPECT_FALSE(jarWritten);
  }
}

TEST_F(AttachedJarTest, TemporaryFolderWithATrailingSeparatorIsUsedAsItIs) {
  installPackedModule(folder_ + "/Example.fmx", kJarBytes);
  setenv("TEMP", (temp_ + "/").c_str(), 1);
  EXPECT_EQ(writeAttachedJarFile(), 1);
  // TEMP is joined to the name with one more separator as given, so jarPath holds a doubled slash;
  // the file system reads it as one separator, which is why the copy is found at the single-slash
  // path.
  EXPECT_STREQ(jarPath, (temp_ + "//Example.jar").c_str());
  EXPECT_EQ(readFile(temp_ + "/Example.jar"), kJarBytes);
}

TEST_F(AttachedJarTest, MissingOrEmptyTempFallsBackToThePlatformsTemporaryFolder) {
  // A name of this test's own, so that the copy in the shared folder belongs to no one else.
  const std::string name = fs::path(folder_).filename().string();
  installPackedModule(folder_ + "/" + name + ".fmx", kJarBytes);
  const std::string fallbackCopy = std::string(platform::kTempFallback) + "/" + name + ".jar";
  // A null pointer stands for TEMP unset and the empty string for TEMP set but empty; both must
  // lead to the platform's fallback folder.
  for (const char* temp : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(temp == nullptr ? "unset" : "empty");
    if (temp == nullptr) {
      unsetenv("TEMP");
    } else {
      setenv("TEMP", temp, 1);
    }
    EXPECT_EQ(writeAttachedJarFile(), 1);
    EXPECT_STREQ(jarPath, fallbackCopy.c_str());
    EXPECT_EQ(readFile(fallbackCopy), kJarBytes);
    // Removed each round because the fallback folder is shared with everything else on the
    // machine.
    fs::remove(fallbackCopy);
  }
}

TEST_F(AttachedJarTest, RefusedPathsWriteNothing) {
  // The two long components add 262 bytes to folder_, so any path under longFolder is over 259
  // bytes whatever folder_'s own length, while each single name stays under 255 bytes.
  const std::string longFolder = folder_ + "/" + std::string(200, 'd') + "/" + std::string(60, 'e');
  struct Case {
    const char* what;
    std::string module;
    std::string temp;
    std::string line;
  };
  const Case cases[] = {
      {"module file name without an extension", folder_ + "/plugins.d/Example", temp_,
       "writeAttachedJarFile: the module file name has no extension to replace with .jar: " + folder_ +
           "/plugins.d/Example"},
      {"module path of 260 bytes or more", longFolder + "/Example.fmx", temp_,
       "writeAttachedJarFile: module path is longer than 259 bytes: " + longFolder + "/Example.fmx"},
      {"copy path longer than 259 bytes", folder_ + "/Example.fmx", longFolder,
       "writeAttachedJarFile: jar path is longer than 259 bytes: " + longFolder + "/Example.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Creating TEMP first leaves the name and length checks as the only reasons for a refusal.
    fs::create_directories(c.temp);
    installPackedModule(c.module, kJarBytes);
    setenv("TEMP", c.temp.c_str(), 1);
    // A marker in jarPath that must survive, showing each refusal comes before jarPath is set.
    std::strcpy(jarPath, "earlier");
    test::startLogCapture();
    EXPECT_EQ(writeAttachedJarFile(), 0);
    EXPECT_EQ(test::stopLogCapture(), std::vector<std::string>{c.line});
    EXPECT_STREQ(jarPath, "earlier");
    EXPECT_FALSE(jarWritten);
    // No .jar of any kind may appear in TEMP after a refusal.
    EXPECT_EQ(jarsIn(c.temp), std::vector<std::string>{});
    fs::remove(c.module);
  }
}

TEST_F(AttachedJarTest, NoHostCallOrUnknownInstanceEndsWithoutACopy) {
  // Without a current call record the code returns 0 at once; no log line is checked for this
  // case.
  currentCallRecord = nullptr;
  EXPECT_EQ(writeAttachedJarFile(), 0);
  currentCallRecord = &record_;
  // An instance ID of 0 yields no module file name, so the code stops before building any copy
  // path.
  record_.instanceID = 0;
  test::startLogCapture();
  EXPECT_EQ(writeAttachedJarFile(), 0);
  EXPECT_EQ(test::stopLogCapture(),
            std::vector<std::string>{"writeAttachedJarFile: the module's own file name cannot be found"});
  EXPECT_FALSE(jarWritten);
  EXPECT_EQ(jarsIn(temp_), std::vector<std::string>{});
}

}  // namespace
}  // namespace xplug
