// The module's POSIX platform backend: real files, loading and paths, the thread-exit hook, and the
// registry and code pages it takes from the simulated desktop.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "simdesktop/desktop.h"
#include "testsupport/read_file.h"
#include "testsupport/test_folder.h"

namespace xplug::platform {
namespace {

// Each test starts from a freshly reset simulated desktop and its own folder, and TearDown checks
// the registry handle count before resetting the desktop, so any key the test left open fails that
// test.
class PlatformPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simdesktop::resetDesktop();
    // An empty string from makeTestFolder means the folder could not be made, and the assertion
    // stops the test before any path is built on it.
    folder_ = xplug::testing::makeTestFolder("platform_").string();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    EXPECT_EQ(simdesktop::openRegistryHandleCount(), 0u);
    simdesktop::resetDesktop();
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

// What another user could have put at a path in a shared folder: each is refused and left as it was.
struct PlantedFile {
  const char* name;
  // Creates something at path, and the links point it at target; a failed assertion inside only
  // ends the lambda, so the checks that follow still run.
  std::function<void(const std::string& path, const std::string& target)> plant;
};

// Four plantings: a symbolic link to target, a hard link sharing target's inode, a fifo and a
// directory. Writing through either link would change target.
std::vector<PlantedFile> plantedFiles() {
  return {
      {"symbolic link",
       [](const std::string& path, const std::string& target) {
         ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
       }},
      {"second name", [](const std::string& path,
                         const std::string& target) { ASSERT_EQ(::link(target.c_str(), path.c_str()), 0); }},
      {"fifo",
       [](const std::string& path, const std::string&) {  // and no wait for a reader
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      {"folder", [](const std::string& path,
                    const std::string&) { ASSERT_TRUE(std::filesystem::create_directory(path)); }},
  };
}

TEST_F(PlatformPosixTest, ExclusiveCreationReplacesOnlyTheUsersOwnFile) {
  std::string path = folder_ + "/copy.jar";
  // The user's own regular file already exists. Reading "new" afterwards shows createFileExclusive
  // truncated and replaced it rather than failing.
  std::ofstream(path) << "old contents";
  std::FILE* file = createFileExclusive(path.c_str());
  ASSERT_NE(file, nullptr);
  std::fputs("new", file);
  std::fclose(file);
  EXPECT_EQ(xplug::testing::readFile(path), "new");
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permission bits, which must be
  // read and write for the owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  std::string target = folder_ + "/target";
  for (const PlantedFile& planted : plantedFiles()) {
    SCOPED_TRACE(planted.name);
    // Target is rewritten on each pass, so each planting is checked against untouched contents.
    std::ofstream(target) << "precious";
    std::string plantedPath = folder_ + "/planted." + planted.name;
    planted.plant(plantedPath, target);
    // Both openers refuse every planting and report kPlantedFileError through lastCRuntimeError,
    // not the raw errno.
    EXPECT_EQ(createFileExclusive(plantedPath.c_str()), nullptr);
    EXPECT_EQ(lastCRuntimeError(), kPlantedFileError);
    EXPECT_EQ(openFileAppendOwn(plantedPath.c_str()), nullptr);
    EXPECT_EQ(lastCRuntimeError(), kPlantedFileError);
    EXPECT_EQ(xplug::testing::readFile(target), "precious");
    // symlink_status does not follow the link, so this checks that the planted entry itself is
    // still there.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(plantedPath)));
  }
  // A null path yields a null stream from both functions.
  EXPECT_EQ(createFileExclusive(nullptr), nullptr);
  EXPECT_EQ(openFileAppendOwn(nullptr), nullptr);
}

TEST_F(PlatformPosixTest, AFileOfAnotherUserIsNeverTakenOver) {
  // Only a superuser can give a file away, so that is what this case needs.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a superuser to plant another user's file";
  std::string path = folder_ + "/Kvttemp.log";
  std::ofstream(path) << "theirs";
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  EXPECT_EQ(createFileExclusive(path.c_str()), nullptr);
  EXPECT_EQ(lastCRuntimeError(), kPlantedFileError);
  EXPECT_EQ(openFileAppendOwn(path.c_str()), nullptr);
  EXPECT_EQ(lastCRuntimeError(), kPlantedFileError);
  EXPECT_EQ(xplug::testing::readFile(path), "theirs");
}

TEST_F(PlatformPosixTest, AppendOwnCreatesAndAppends) {
  std::string path = folder_ + "/Kvttemp.log";
  for (const char* line : {"one\n", "two\n"}) {
    // The second open appends to the file the first one made instead of truncating it, giving
    // "one\ntwo\n".
    std::FILE* file = openFileAppendOwn(path.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs(line, file);
    std::fclose(file);
  }
  EXPECT_EQ(xplug::testing::readFile(path), "one\ntwo\n");
}

TEST_F(PlatformPosixTest, WidePathsAreUtf8OnDisk) {
  std::u16string folder = simdesktop::utf16FromUtf8(folder_) + u"/K\u00e4se";
  EXPECT_TRUE(createDirectory(folder));
  EXPECT_FALSE(createDirectory(folder));  // exists already
  std::u16string file = folder + u"/\U0001F600.log";
  std::FILE* stream = openFileShared(file, "a");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  // The UTF-16 names reach the disk as UTF-8: U+00E4 as the bytes C3 A4 and U+1F600 as F0 9F 98
  // 80.
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/K\xC3\xA4se/\xF0\x9F\x98\x80.log"));
  EXPECT_TRUE(deleteFile(file));
  // Deleting a file that is already gone returns false, and the failed open that follows leaves
  // ENOENT for lastCRuntimeError.
  EXPECT_FALSE(deleteFile(file));
  EXPECT_EQ(openFileShared(file, "r"), nullptr);
  EXPECT_EQ(lastCRuntimeError(), ENOENT);
}

TEST_F(PlatformPosixTest, EnvironmentWideAndNarrowAgree) {
  EXPECT_TRUE(setEnvironmentWide(u"XPLUG_PLATFORM_TEST", u"a:\u00e9"));
  // The wide setter stores UTF-8, so U+00E9 reads back through the narrow getter as C3 A9.
  EXPECT_EQ(getEnvironment("XPLUG_PLATFORM_TEST"), std::optional<std::string>("a:\xC3\xA9"));
  EXPECT_EQ(getEnvironmentWide(u"XPLUG_PLATFORM_TEST"), std::optional<std::u16string>(u"a:\u00e9"));
  // A name containing '=' or an empty name is refused rather than set.
  EXPECT_FALSE(setEnvironmentWide(u"BAD=NAME", u"x"));
  EXPECT_FALSE(setEnvironmentWide(u"", u"x"));
  ::unsetenv("XPLUG_PLATFORM_TEST");
  EXPECT_FALSE(getEnvironment("XPLUG_PLATFORM_TEST"));
  EXPECT_FALSE(getEnvironmentWide(u"XPLUG_PLATFORM_TEST"));
  EXPECT_FALSE(getEnvironment(nullptr));
}

TEST_F(PlatformPosixTest, ModuleFileNameComesFromTheLoadedLibrary) {
  Dl_info info{};
  // dladdr names the shared object that holds resetDesktop, so the test loads a library it knows
  // exists.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&simdesktop::resetDesktop), &info), 0);
  void* handle = loadLibrary(simdesktop::utf16FromUtf8(info.dli_fname));
  ASSERT_NE(handle, nullptr);
  auto name = moduleFileName(reinterpret_cast<uintptr_t>(handle));
  ASSERT_TRUE(name);
  // Both sides go through longPathName, so a difference only in links or dots does not fail the
  // comparison.
  EXPECT_EQ(longPathName(*name), longPathName(info.dli_fname));
  EXPECT_EQ(findSymbol(handle, "no_such_symbol_anywhere"), nullptr);
  // findSymbol takes the raw exported name, so a C++ function is found only by its mangled form.
  EXPECT_NE(findSymbol(handle, "_ZN10simdesktop12resetDesktopEv"), nullptr);
  // A null handle finds nothing, not even a symbol every process has.
  EXPECT_EQ(findSymbol(nullptr, "malloc"), nullptr);
  EXPECT_FALSE(moduleFileName(0));
  EXPECT_EQ(loadLibrary(u"/no/such/library.so"), nullptr);
  EXPECT_EQ(loadLibrary(u""), nullptr);
}

TEST_F(PlatformPosixTest, ModuleLoadedByARelativePathReportsItsFullPath) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&simdesktop::resetDesktop), &info), 0);
  const std::string folder = xplug::testing::makeTestFolder("xplug-relative-").string();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(std::system(("cp '" + std::string(info.dli_fname) + "' '" + folder + "/relative.so'").c_str()),
            0);
  // The working directory changes only around loadLibrary and is restored before the handle is
  // checked.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  void* handle = loadLibrary(u"./relative.so");
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);
  ASSERT_NE(handle, nullptr);
  // moduleFileName is asked after the old working directory is back, yet still gives the copy's
  // absolute path, so the loaded module's full path is known rather than the relative name it was
  // loaded by.
  EXPECT_EQ(moduleFileName(reinterpret_cast<uintptr_t>(handle)),
            std::optional<std::string>(folder + "/relative.so"));
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(PlatformPosixTest, LongPathNameResolvesLinksAndDots) {
  std::string real = folder_ + "/real";
  std::filesystem::create_directories(real);
  ASSERT_EQ(::symlink(real.c_str(), (folder_ + "/alias").c_str()), 0);
  // The link is resolved before "..", so alias/.. is folder_ and the result is the real folder.
  auto resolved = longPathName(folder_ + "/alias/../real/.");
  ASSERT_TRUE(resolved);
  // real is canonicalised too, since folder_ may itself lie under a symbolic link.
  EXPECT_EQ(*resolved, std::filesystem::canonical(real).string());
  EXPECT_FALSE(longPathName(folder_ + "/missing"));
}

TEST_F(PlatformPosixTest, StreamDescriptor) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(canWriteToStream(file));
  std::fclose(file);
  char buffer[16];
  // A stream on a memory buffer has no file descriptor, so it counts as not writable, like a null
  // stream.
  std::FILE* memory = ::fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(memory, nullptr);
  EXPECT_FALSE(canWriteToStream(memory));
  std::fclose(memory);
  EXPECT_FALSE(canWriteToStream(nullptr));
}

// The threads that ran the thread-exit hook, as the hook saw itself: on the ending thread.
std::mutex endedMutex;
// The hook appends here from ending threads while the test reads, so every access takes
// endedMutex.
std::vector<std::thread::id> endedThreads;

void recordEndingThread() {
  std::lock_guard<std::mutex> lock(endedMutex);
  endedThreads.push_back(std::this_thread::get_id());
}

// Returns a copy taken under the lock, so callers compare a stable snapshot.
std::vector<std::thread::id> threadsEnded() {
  std::lock_guard<std::mutex> lock(endedMutex);
  return endedThreads;
}

// The hook runs on a thread that armed it, as that thread ends (before join returns), on no other
// thread, and on none once it has been removed, armed before or not.
TEST_F(PlatformPosixTest, TheThreadExitHookRunsOnEachArmedThreadAsItEnds) {
  ASSERT_TRUE(installThreadExitHook(&recordEndingThread));
  bool armed = false;
  std::thread armedThread([&] { armed = armThreadExitHook(); });
  const std::thread::id armedId = armedThread.get_id();
  armedThread.join();
  // A thread that never armed the hook ends without running it.
  std::thread([] {}).join();
  EXPECT_TRUE(armed);
  // join has returned, so the armed thread's id must already be here, and nothing else is.
  EXPECT_EQ(threadsEnded(), std::vector<std::thread::id>{armedId});

  // Armed before the removal, ended after it.
  std::latch lateArmed(1);
  // The latches order the late thread: it arms, then the hook is removed, and only then may it
  // end.
  std::latch hookRemoved(1);
  std::thread late([&] {
    armThreadExitHook();
    lateArmed.count_down();
    hookRemoved.wait();
  });
  lateArmed.wait();
  removeThreadExitHook();
  hookRemoved.count_down();
  late.join();
  bool armedAfterRemoval = true;
  std::thread([&] { armedAfterRemoval = armThreadExitHook(); }).join();
  EXPECT_FALSE(armedAfterRemoval);
  // Neither the thread armed before removal nor the one after it added an entry.
  EXPECT_EQ(threadsEnded().size(), 1u);
}

TEST_F(PlatformPosixTest, RegistryKeysCloseWithTheirOwner) {
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, u"Software\\JavaSoft\\JRE\\17",
                                u"JavaHome", u"/jdk");
  {
    auto key = openRegistryKey(RegistryRoot::localMachine, u"Software\\JavaSoft\\JRE");
    ASSERT_TRUE(key);
    // The subkey opens relative to the parent key's handle, so two handles are open.
    auto sub = openRegistryKey(*key, u"17");
    ASSERT_TRUE(sub);
    EXPECT_EQ(simdesktop::openRegistryHandleCount(), 2u);
    // The moved-from sub owns nothing, so the count stays at 2 until the next assignment.
    RegistryKey moved = std::move(*sub);
    moved = std::move(*key);  // closes the subkey it held
    EXPECT_EQ(simdesktop::openRegistryHandleCount(), 1u);
    // The value exists only under localMachine, so the current-user open fails and adds no handle.
    EXPECT_FALSE(openRegistryKey(RegistryRoot::currentUser, u"Software\\JavaSoft\\JRE"));
  }
  // Leaving the scope closes moved's key, while the moved-from key and sub close nothing.
  EXPECT_EQ(simdesktop::openRegistryHandleCount(), 0u);
}

TEST_F(PlatformPosixTest, RegistryStringReading) {
  using simdesktop::RegistryRoot;
  const char16_t* key = u"K";
  simdesktop::setRegistryString(RegistryRoot::localMachine, key, u"sz", u"/opt/jdk");
  simdesktop::setRegistryExpandString(RegistryRoot::localMachine, key, u"expand", u"%HOME%");
  simdesktop::setRegistryDword(RegistryRoot::localMachine, key, u"dword", 17);
  // Three bytes cannot be whole UTF-16 units, so this value is invalid data.
  simdesktop::setRegistryRawValue(RegistryRoot::localMachine, key, u"odd", kRegSz, {'a', 0, 0});
  // Two UTF-16 units with no terminating null are also invalid data.
  simdesktop::setRegistryRawValue(RegistryRoot::localMachine, key, u"open", kRegSz, {'a', 0, 'b', 0});
  simdesktop::setRegistryRawValue(RegistryRoot::localMachine, key, u"empty", kRegSz, {});
  // With a capacity of 260 units, 260 characters plus the terminator do not fit (more data), while
  // 259 plus the terminator fit exactly, giving length 260.
  simdesktop::setRegistryString(RegistryRoot::localMachine, key, u"long", std::u16string(260, u'x'));
  simdesktop::setRegistryString(RegistryRoot::localMachine, key, u"fits", std::u16string(259, u'x'));
  struct Case {
    const char16_t* name;
    long status;
    std::u16string text;
    // Counts the terminator: "/opt/jdk" has 8 characters and length 9.
    uint32_t length;
  };
  const Case cases[] = {
      {u"sz", kErrorSuccess, u"/opt/jdk", 9},   {u"expand", kErrorSuccess, u"%HOME%", 7},  // not expanded
      {u"dword", kErrorInvalidData, u"", 0},    {u"odd", kErrorInvalidData, u"", 0},
      {u"open", kErrorInvalidData, u"", 0},     {u"empty", kErrorSuccess, u"", 0},
      {u"long", kErrorMoreData, u"", 0},        {u"fits", kErrorSuccess, std::u16string(259, u'x'), 260},
      {u"missing", kErrorFileNotFound, u"", 0},
  };
  auto open = openRegistryKey(platform::RegistryRoot::localMachine, key);
  ASSERT_TRUE(open);
  for (const Case& c : cases) {
    SCOPED_TRACE(simdesktop::utf8FromUtf16(c.name));
    RegistryString value = readRegistryString(*open, c.name, 260);
    EXPECT_EQ(value.status, c.status);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.length, c.length);
  }
}

TEST_F(PlatformPosixTest, CodePagesAndUserInterfaceReachTheDesktop) {
  char16_t wide[4];
  // Input length -1 means the source is null-terminated, so the count 2 is one character plus the
  // terminator.
  EXPECT_EQ(multiByteToWideChar(kThreadAnsiCodePage, 0, "\x80", -1, wide, 4), 2);
  EXPECT_EQ(wide[0], 0x20AC);
  char narrow[4];
  // A character the code page lacks becomes '?', again counted with the terminator.
  EXPECT_EQ(wideCharToMultiByte(kThreadAnsiCodePage, 0, u"\u4e2d", -1, narrow, 4), 2);
  EXPECT_STREQ(narrow, "?");
  showMessageBox(u"text", nullptr);
  outputDebugString(u"debug");
  ASSERT_EQ(simdesktop::recordedMessageBoxes().size(), 1u);
  // A null caption is recorded as the default caption.
  EXPECT_TRUE(simdesktop::recordedMessageBoxes()[0].defaultCaption);
  EXPECT_EQ(simdesktop::recordedDebugOutput(), std::vector<std::u16string>{u"debug"});
}

}  // namespace
}  // namespace xplug::platform
