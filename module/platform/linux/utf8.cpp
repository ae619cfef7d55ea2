/*
 * Converts between UTF-8 and UTF-16 one code point at a time. decodeOne reads and checks one UTF-8
 * sequence, and appendUtf8 writes one. The two public converters walk their input, joining or
 * splitting surrogate pairs; unless strict, they put U+FFFD in place of each malformed piece. Both
 * clear the result first, so after a strict failure it holds only what was converted before the
 * fault.
 */
#include "utf8.h"

#include <cstddef>
#include <cstdint>

namespace xplug::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The length of the well-formed sequence at text[0] and its code point; 0 with *used set to the bytes
// of its longest well-formed prefix (at least 1) when the sequence is malformed.
std::size_t decodeOne(const unsigned char* text, std::size_t available, char32_t* codePoint,
                      std::size_t* used) {
  const unsigned char lead = text[0];
  *used = 1;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // A continuation byte, C0, C1 or F5..FF as the lead falls to the else branch and is malformed.
  // The narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and code
  // points above U+10FFFF (F4). For example, E0 80 80 fails at its second byte, since 0x80 is
  // below 0xA0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Keeps only the lead's payload bits: for length 3, 0xFF >> 4 gives the mask 0x0F.
  char32_t value = lead & (0xFF >> (length + 1));
  // *used grows with each valid continuation byte, so the caller skips the well-formed prefix as a
  // single U+FFFD. For E2 82 41, used ends at 2, and 41 is then decoded as 'A'.
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= available) return 0;
    const unsigned char byte = text[i];
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
    value = value << 6 | (byte & 0x3F);
    *used = i + 1;
  }
  *codePoint = value;
  *used = length;
  return length;
}

void appendUtf8(char32_t codePoint, std::string* result) {
  if (codePoint < 0x80) {
    result->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    result->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    result->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    result->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    result->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    result->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    result->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    result->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    result->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    result->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace

bool utf16FromUtf8(std::string_view text, std::u16string* result, bool strict) {
  result->clear();
  // One unit per input byte is enough, since no sequence yields more UTF-16 units than it has
  // bytes.
  result->reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t codePoint = 0;
    std::size_t used = 1;
    if (decodeOne(bytes + i, text.size() - i, &codePoint, &used) == 0) {
      if (strict) return false;
      result->push_back(kReplacement);
    } else if (codePoint > 0xFFFF) {
      // For U+1F600: 0x1F600 - 0x10000 = 0xF600, giving the high unit D800+0x3D = D83D and the low
      // unit DC00+0x200 = DE00.
      result->push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
      result->push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else {
      result->push_back(static_cast<char16_t>(codePoint));
    }
    i += used;
  }
  return true;
}

bool utf8FromUtf16(std::u16string_view text, std::string* result, bool strict) {
  result->clear();
  result->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // Only a high surrogate followed by a low one forms a pair; any other surrogate unit goes to
    // the next branch.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), result);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (strict) return false;
      appendUtf8(kReplacement, result);
    } else {
      appendUtf8(unit, result);
    }
  }
  return true;
}

}  // namespace xplug::platform
