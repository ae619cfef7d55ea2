// UTF-8 and UTF-16 conversions of the Linux backends, where narrow text is UTF-8: a malformed sequence
// or a lone surrogate becomes U+FFFD, as Windows' UTF-8 code page converts them.
#ifndef XPLUG_PLATFORM_LINUX_UTF8_H
#define XPLUG_PLATFORM_LINUX_UTF8_H

#include <string>
#include <string_view>

namespace xplug::platform {

// strict: false on the first malformed sequence or lone surrogate instead of replacing it.
bool utf16FromUtf8(std::string_view text, std::u16string* result, bool strict);
bool utf8FromUtf16(std::u16string_view text, std::string* result, bool strict);

inline std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string result;
  utf16FromUtf8(text, &result, false);
  return result;
}

inline std::string utf8FromUtf16(std::u16string_view text) {
  std::string result;
  utf8FromUtf16(text, &result, false);
  return result;
}

}  // namespace xplug::platform

#endif  // XPLUG_PLATFORM_LINUX_UTF8_H
