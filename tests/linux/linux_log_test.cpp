// Where the Linux module's log goes: FileMaker Server's Logs folder when the server is there, else the
// user's documents folder as XDG names it (made when missing).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "log/log_testing.h"
#include "log/plugin_log.h"
#include "session/host_session.h"
#include "testsupport/test_folder.h"

namespace xplug {
namespace {

namespace fs = std::filesystem;

// Widens each byte to one UTF-16 unit, which is right only for ASCII paths.
std::u16string wide(const fs::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

std::string narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

class LinuxLogFolderTest : public ::testing::Test {
 protected:
  // The plug-in and app names make the log file "Hello_Server.log"; TEMP keeps other files inside
  // the test folder.
  void SetUp() override {
    root_ = testing::makeTestFolder("linux-log");
    ASSERT_FALSE(root_.empty());
    hostSession.pluginName = "Hello";
    hostSession.appTypeName = "Server";
    ::setenv("TEMP", root_.c_str(), 1);
    fs::create_directories(root_ / "server" / "Logs");
    // Two server probes, each a file and its folder; server/Logs exists but its Event.log does
    // not, so the server is found only when a test writes it.
    setServerLogProbes(
        {wide(root_ / "server" / "Logs" / "Event.log"), wide(root_ / "server" / "Logs")},
        {wide(root_ / "server" / "Data" / "Logs" / "Event.log"), wide(root_ / "server" / "Data")});
    // The log path is chosen once and kept, so it is reset to be chosen again in this test's
    // environment.
    resetLogFilePath();
  }
  void TearDown() override {
    restoreServerLogProbes();
    resetLogFilePath();
    hostSession = HostSession{};
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The file's path is decided by the first message; its output is captured only to keep it out of
  // the test's output.
  fs::path logFileAfterOneMessage() {
    ::testing::internal::CaptureStdout();
    logMessage("a line\n");
    ::testing::internal::GetCapturedStdout();
    return narrow(currentLogFilePath());
  }

  fs::path root_;
};

TEST_F(LinuxLogFolderTest, TheServersLogsFolderComesFirst) {
  // Event.log makes the first probe match; XDG_DOCUMENTS_DIR is set too, to show the server's
  // folder wins.
  std::ofstream(root_ / "server" / "Logs" / "Event.log") << "server\n";
  ::setenv("XDG_DOCUMENTS_DIR", (root_ / "documents").c_str(), 1);
  EXPECT_EQ(logFileAfterOneMessage(), root_ / "server" / "Logs" / "KvtPlugin Logs" / "Hello_Server.log");
}

TEST_F(LinuxLogFolderTest, WithoutAServerTheDocumentsFolderOfXdgOrHome) {
  ::setenv("XDG_DOCUMENTS_DIR", (root_ / "documents").c_str(), 1);
  EXPECT_EQ(logFileAfterOneMessage(), root_ / "documents" / "KvtPlugin Logs" / "Hello_Server.log");

  // A server's user has no Documents folder: it is made in the home folder.
  resetLogFilePath();
  ::unsetenv("XDG_DOCUMENTS_DIR");
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  fs::create_directories(root_ / "home");
  // HOME has no Documents folder; logging creates it along with the log's own folder.
  EXPECT_EQ(logFileAfterOneMessage(), root_ / "home" / "Documents" / "KvtPlugin Logs" / "Hello_Server.log");
  EXPECT_TRUE(fs::exists(root_ / "home" / "Documents" / "KvtPlugin Logs" / "Hello_Server.log"));
}

}  // namespace
}  // namespace xplug
