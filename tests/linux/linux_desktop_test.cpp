// The Linux backend's desktop: a server has no windows, clipboard or message loop. Each call answers as
// Windows does when there is none, the first one of the process logs one line, and the message box
// becomes a log line. Text is UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace xplug {
namespace {

std::string captured(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t found = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
  return found;
}

constexpr char kNoDesktopLine[] = "This host has no desktop: ";

TEST(LinuxDesktopTest, EveryDesktopCallAnswersAsWithoutADesktopAndTheFirstLogsOneLine) {
  const std::string log = captured([] {
    EXPECT_EQ(platform::getForegroundWindow(), 0u);
    EXPECT_FALSE(platform::setForegroundWindow(0x1234));
    EXPECT_EQ(platform::getParent(0x1234), 0u);
    EXPECT_EQ(platform::setParent(0x1234, 0x5678), 0u);
    EXPECT_EQ(platform::getLastError(), platform::kErrorInvalidWindowHandle);
    char16_t title[8] = {u'x', u'y'};
    EXPECT_EQ(platform::getWindowText(0x1234, title, 8), 0);
    EXPECT_EQ(title[0], 0);
    EXPECT_FALSE(platform::isWindowEnabled(0x1234));
    EXPECT_EQ(platform::getWindowThreadId(0x1234), 0u);
    EXPECT_EQ(platform::getWindowLong(0x1234, platform::kGwlStyle), 0);

    // The clipboard never opens, and nothing can be read from or put on it.
    EXPECT_FALSE(platform::openClipboard(0));
    EXPECT_EQ(platform::countClipboardFormats(), 0);
    EXPECT_EQ(platform::enumClipboardFormats(0), 0u);
    EXPECT_EQ(platform::getClipboardData(platform::kCfUnicodeText), nullptr);
    platform::GlobalMemory block = platform::globalAlloc(platform::kGmemMoveable, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(platform::globalSize(block), 4u);
    EXPECT_NE(platform::globalLock(block), nullptr);
    EXPECT_FALSE(platform::globalUnlock(block));
    EXPECT_EQ(platform::setClipboardData(platform::kCfUnicodeText, block), nullptr);
    EXPECT_EQ(platform::globalFree(block), nullptr);

    // A message loop ends at once, as when its thread is asked to quit; nothing can be posted.
    platform::WindowMessage message{};
    EXPECT_EQ(platform::getMessage(&message, 0, 0, 0), 0);
    EXPECT_EQ(message.message, platform::kWmQuit);
    EXPECT_FALSE(platform::postMessage(0x1234, platform::kWmNull, 0, 0));
  });
  EXPECT_EQ(count(log, kNoDesktopLine), 1u) << log;
  EXPECT_EQ(count(captured([] { platform::openClipboard(0); }), kNoDesktopLine), 0u);
}

TEST(LinuxDesktopTest, TheMessageBoxBecomesALogLine) {
  const std::string log =
      captured([] { platform::showMessageBox(u"Java was not found (error 2)", nullptr); });
  EXPECT_NE(
      log.find("Message for the user (no desktop to show it on): Error: Java was not found (error 2)\n"),
      std::string::npos)
      << log;
}

TEST(LinuxDesktopTest, NarrowTextIsUtf8InEveryCodePage) {
  const char text[] = "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80";
  for (uint32_t codePage : {0u, platform::kThreadAnsiCodePage, 65001u}) {
    char16_t wide[16] = {};
    ASSERT_EQ(platform::multiByteToWideChar(codePage, 0, text, -1, wide, 16), 8) << codePage;
    EXPECT_EQ(std::u16string(wide), u"Grüß 😀");
    char back[32] = {};
    ASSERT_EQ(platform::wideCharToMultiByte(codePage, 0, wide, -1, back, 32), static_cast<int>(sizeof text));
    EXPECT_STREQ(back, text);
  }
  // A malformed sequence becomes U+FFFD, or fails the conversion when it must be exact.
  char16_t wide[8] = {};
  EXPECT_EQ(platform::multiByteToWideChar(65001, 0,
                                          "a\xFF"
                                          "b",
                                          3, wide, 8),
            3);
  EXPECT_EQ(wide[1], 0xFFFD);
  EXPECT_EQ(platform::multiByteToWideChar(65001, 0x08,
                                          "a\xFF"
                                          "b",
                                          3, wide, 8),
            0);
  // A size query, and a buffer too small.
  EXPECT_EQ(platform::wideCharToMultiByte(65001, 0, u"\u00E9", 1, nullptr, 0), 2);
  char small[1];
  EXPECT_EQ(platform::wideCharToMultiByte(65001, 0, u"\u00E9", 1, small, 1), 0);
  EXPECT_EQ(platform::getLastError(), 122u);
}

TEST(LinuxDesktopTest, TheTemporaryFolderIsTempThenTmpdirThenTmp) {
  const char* temp = std::getenv("TEMP");
  const std::string savedTemp = temp != nullptr ? temp : "";
  ::setenv("TEMP", "/from/temp", 1);
  ::setenv("TMPDIR", "/from/tmpdir", 1);
  EXPECT_EQ(platform::temporaryFolder(), "/from/temp");
  ::setenv("TEMP", "", 1);
  EXPECT_EQ(platform::temporaryFolder(), "/from/tmpdir");
  ::unsetenv("TEMP");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(platform::temporaryFolder(), "/tmp");
  if (temp != nullptr) ::setenv("TEMP", savedTemp.c_str(), 1);
}

}  // namespace
}  // namespace xplug
