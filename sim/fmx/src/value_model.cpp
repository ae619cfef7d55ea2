/*
 * Holds and converts host values: text whose units live in a shared buffer copied only on edit,
 * with per-unit styles kept only once some unit has one, plus decimal numbers, booleans, binary
 * streams and moments counted in microseconds. Dates are day numbers times kMicrosPerDay, found
 * with the era-based civil calendar algorithm. The as* functions read any Value as text, number,
 * moment, boolean or streams. Text is read as M/D/Y dates, H:MM[:SS[.frac]] times with an optional
 * AM/PM, a date and a time as a timestamp, or a number collected from the text's digits; failures
 * give nullopt, an error value or zero.
 */
#include "value_model.h"

#include <algorithm>

namespace fmsim {

// Units are written in place only when the buffer is non-null, the new text is non-empty and
// alone() holds; otherwise a new SharedUnits from the units is swapped in, so any other holder of
// the old buffer keeps its text.
void SharedUnits::assign(std::u16string units) {
  if (buffer_ != nullptr && !units.empty() && alone()) {
    // This text's own buffer: no new one needed.
    buffer_->units = std::move(units);
  } else {
    SharedUnits(std::move(units)).swap(*this);
  }
}

// Returns a string held by this text alone. With no buffer, a new one is made with `capacity`
// reserved. A shared buffer is copied into a new one reserving max(capacity, size()). A buffer
// that is already alone is returned as it is, without reserving.
std::u16string& SharedUnits::edit(std::size_t capacity) {
  if (buffer_ == nullptr) {
    std::u16string units;
    units.reserve(capacity);
    buffer_ = new Buffer(std::move(units));
  } else if (!alone()) {
    std::u16string units;
    units.reserve(std::max(capacity, size()));
    units.append(view());
    auto* own = new Buffer(std::move(units));
    // Released only after the copy, since view() reads from the old buffer.
    release();
    buffer_ = own;
  }
  return buffer_->units;
}

// An empty styles vector stands for every unit having the default style, and any index past its
// end reads as default too.
CharStyle StyledText::styleAt(size_t index) const {
  return styles.empty() || index >= styles.size() ? CharStyle{} : styles[index];
}

// New units invalidate the old styles, so all of them are dropped and the text reads as unstyled.
void StyledText::assign(std::u16string newUnits) {
  units.assign(std::move(newUnits));
  styles.clear();
}

// `position` and `count` must lie inside the source, since neither is checked. An empty, unstyled
// text that takes the whole source copies both its units and its styles directly.
void StyledText::append(const StyledText& source, size_t position, size_t count) {
  if (count == 0) return;
  if (units.empty() && styles.empty() && position == 0 && count == source.units.size()) {
    units = source.units;
    styles = source.styles;
    return;
  }
  // Copies first: the source may be this very text.
  std::vector<CharStyle> addedStyles;
  // Sliced from the source's styles by the same range as the units, so a styled source needs at
  // least position + count entries.
  if (!source.styles.empty()) {
    addedStyles.assign(source.styles.begin() + static_cast<ptrdiff_t>(position),
                       source.styles.begin() + static_cast<ptrdiff_t>(position + count));
  }
  // Styles appear only when either side has some: this text's vector is padded with defaults to
  // its unit count, then followed by the copied styles or `count` defaults. For example, 3
  // unstyled units plus 2 styled ones give 3 defaults followed by the 2 copied styles.
  if (!styles.empty() || !addedStyles.empty()) {
    styles.resize(units.size(), CharStyle{});
    if (addedStyles.empty()) {
      styles.insert(styles.end(), count, CharStyle{});
    } else {
      styles.insert(styles.end(), addedStyles.begin(), addedStyles.end());
    }
  }
  if (&source == this) {
    // The units to add are this text's own, which editing may move: copied first.
    std::u16string added(units.view().substr(position, count));
    // Capacity for the joined text is asked for up front, so a copy made by edit() need not grow
    // again while appending.
    units.edit(units.size() + count).append(added);
  } else {
    // Another text's units stay put, even one that shares this text's: editing gives this text its own.
    units.edit(units.size() + count).append(source.units.view().substr(position, count));
  }
}

// Materializes one style per unit, then fills the range; position + count must not pass
// units.size().
void StyledText::setStyle(const CharStyle& style, size_t position, size_t count) {
  if (count == 0) return;
  styles.resize(units.size(), CharStyle{});
  std::fill(styles.begin() + static_cast<ptrdiff_t>(position),
            styles.begin() + static_cast<ptrdiff_t>(position + count), style);
}

// Always returns one style per unit, building defaults when none are stored.
std::vector<CharStyle> StyledText::allStyles() const {
  if (styles.empty()) return std::vector<CharStyle>(units.size(), CharStyle{});
  return styles;
}

// Checks a range against a length. A position equal to the length is allowed and gives 0 with
// kToEnd. For example, length 5 and position 2 give 3 with kToEnd and nullopt with count 4, since
// 4 > 3. The subtraction cannot wrap because position <= length is checked first.
std::optional<size_t> rangeCount(size_t length, uint32_t position, uint32_t count) {
  if (position > length) return std::nullopt;
  if (count == kToEnd) return length - position;
  if (count > length - position) return std::nullopt;
  return count;
}

// Rounds toward negative infinity rather than zero: -7 / 2 is -3 with remainder -1, and since the
// signs differ it becomes -4. `b` must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The result takes the sign of b: floorMod(-7, 2) = -7 - (-4 * 2) = 1, where C++'s % would give
// -1.
int64_t floorMod(int64_t a, int64_t b) {
  return a - floorDiv(a, b) * b;
}

// Days from civil after the well-known era-based algorithm, shifted to the host's day numbers.
int64_t dayFromCivil(int64_t year, int64_t month, int64_t day) {
  // January and February count as the previous year, so each year starts in March and a leap day
  // falls at its end.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = floorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  // (153 * m + 2) / 5 gives how many days of the March-based year pass before month m: April (m =
  // 1) gives 155 / 5 = 31.
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // The algorithm counts days from 1970-01-01, so that date maps to kUnixEpochDay. Tracing it:
  // year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080 give 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + dayOfEra - 719468 + kUnixEpochDay;
}

// The inverse of dayFromCivil: it finds the 400-year era, then the year within it, then the
// March-based month and day. January and February are moved back into the following calendar year.
void civilFromDay(int64_t dayNumber, int64_t* year, int64_t* month, int64_t* day) {
  const int64_t z = dayNumber - kUnixEpochDay + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year within the era, including on
  // each era's last day.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  *month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

// Overflowing fields roll over as whole months and days. Month 0 of 2024 gives floorDiv(-1, 12) =
// -1 and floorMod(-1, 12) + 1 = 12, which is December 2023. Day 0 is the day before the 1st.
std::optional<int64_t> normalizedDay(const Decimal& year, const Decimal& month, const Decimal& day) {
  // Fields are whole numbers; anything beyond a few million years is no date the host can hold.
  auto y = year.toScaledInt64(0);
  auto m = month.toScaledInt64(0);
  auto d = day.toScaledInt64(0);
  // A bound of 2^40 on each field keeps the sums and products below within int64.
  constexpr int64_t kLimit = int64_t{1} << 40;
  if (!y || !m || !d || *y > kLimit || *y < -kLimit || *m > kLimit || *m < -kLimit || *d > kLimit ||
      *d < -kLimit) {
    return std::nullopt;
  }
  int64_t fullYear = *y + floorDiv(*m - 1, 12);
  int64_t monthOfYear = floorMod(*m - 1, 12) + 1;
  if (fullYear > 100000 || fullYear < -100000) return std::nullopt;
  int64_t dayNumber = dayFromCivil(fullYear, monthOfYear, 1) + *d - 1;
  // Only day numbers in 1..kLastDay are dates; anything else is nullopt.
  if (dayNumber < 1 || dayNumber > kLastDay) return std::nullopt;
  return dayNumber;
}

Value Value::ofText(StyledText text) {
  Value v;
  v.type = kFmxTypeText;
  v.text = std::move(text);
  return v;
}

Value Value::ofText(std::u16string units) {
  StyledText text;
  text.assign(std::move(units));
  return ofText(std::move(text));
}

Value Value::ofNumber(Decimal number) {
  Value v;
  v.type = kFmxTypeNumber;
  v.number = std::move(number);
  return v;
}

// A boolean is stored as the number 1 or 0, typed as a boolean.
Value Value::ofBoolean(bool value) {
  Value v;
  v.type = kFmxTypeBoolean;
  v.number = Decimal::fromInt(value ? 1 : 0);
  return v;
}

Value Value::ofMoment(int32_t type, int64_t micros) {
  Value v;
  v.type = type;
  v.micros = micros;
  return v;
}

Value Value::ofStreams(std::vector<Stream> streams) {
  Value v;
  v.type = kFmxTypeBinary;
  v.streams = std::move(streams);
  return v;
}

// Errors carry the text "?" and isError, which the readers check before the type.
Value Value::error() {
  Value v = ofText(u"?");
  v.isError = true;
  return v;
}

// Moments are never empty, and unknown types always are. A number or boolean is empty when it
// holds no Decimal, as valueFromText leaves unparseable text.
bool isEmpty(const Value& value) {
  switch (value.type) {
    case kFmxTypeText:
      return value.text.units.empty();
    case kFmxTypeNumber:
    case kFmxTypeBoolean:
      return !value.number.has_value();
    case kFmxTypeDate:
    case kFmxTypeTime:
    case kFmxTypeTimeStamp:
      return false;
    case kFmxTypeBinary:
      return value.streams.empty();
    default:
      return true;
  }
}

// Maps one unit to one unit, covering ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic.
// Units with no one-to-one pair, and all others, come back unchanged, so 0xDF stays as it is.
char16_t upperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c < 0x80) return c;
  // Latin-1 lower letters lie 32 above their capitals; 0xF7 is skipped as it is no letter, and
  // 0xFF's capital lies in Latin Extended-A.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs upper/lower as even/odd, except in the runs 0x139-0x148 and 0x179-0x17E.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // For example, 0x101 is odd outside the runs, so it maps to 0x100. 0x13A is even inside the
    // run, so it maps to 0x139.
    bool isLower = oddUpper ? (c % 2 == 0) : (c % 2 == 1);
    return isLower ? static_cast<char16_t>(c - 1) : c;
  }
  // 0x3C2 is left as it is, since 32 below it lies no capital.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  // This Cyrillic block's capitals lie 80 below it: 0x451 maps to 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

char16_t lowerUnit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    bool isUpper = oddUpper ? (c % 2 == 1) : (c % 2 == 0);
    return isUpper ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  // The reverse of upperUnit's Cyrillic shift: 0x401 maps to 0x451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

// Converts unit by unit, so the length never changes and surrogate units pass through untouched.
std::u16string upperText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = upperUnit(c);
  return out;
}

std::u16string lowerText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = lowerUnit(c);
  return out;
}

std::u16string asciiToUtf16(std::string_view ascii) {
  // Each char is widened to one unit.
  return std::u16string(ascii.begin(), ascii.end());
}

Decimal microsToSeconds(int64_t micros) {
  // Six fractional digits hold microseconds exactly: 1500000 micros divide to 1.5 seconds.
  return *Decimal::divide(Decimal::fromInt(micros), Decimal::fromInt(kMicrosPerSecond), 6);
}

std::string formatDate(int64_t micros) {
  int64_t year = 0, month = 0, day = 0;
  // floorDiv puts moments before midnight on the previous day, including those before day zero.
  civilFromDay(floorDiv(micros, kMicrosPerDay), &year, &month, &day);
  std::string yearText = std::to_string(year < 0 ? -year : year);
  // Only the year is padded to four digits, after its sign is taken off: year -5 gives
  // "1/1/-0005", and month and day stay unpadded.
  if (yearText.size() < 4) yearText.insert(0, 4 - yearText.size(), '0');
  return std::to_string(month) + "/" + std::to_string(day) + "/" + (year < 0 ? "-" : "") + yearText;
}

std::string formatTime(int64_t micros) {
  std::string sign = micros < 0 ? "-" : "";
  // The magnitude is taken in unsigned arithmetic, so negating INT64_MIN does not overflow.
  uint64_t magnitude = micros < 0 ? 0 - static_cast<uint64_t>(micros) : static_cast<uint64_t>(micros);
  uint64_t seconds = magnitude / kMicrosPerSecond;
  uint64_t fraction = magnitude % kMicrosPerSecond;
  auto twoDigits = [](uint64_t n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    return digits;
  };
  // Hours do not wrap: 90000 seconds shows as "25:00:00".
  std::string text = sign + std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
                     twoDigits(seconds % 60);
  if (fraction != 0) {
    // Padded to six digits, then trailing zeros are cut: 50000 becomes "050000", then ".05".
    std::string digits = std::to_string(fraction);
    digits.insert(0, 6 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// Wraps into one day first; hour 0 shows as 12 AM. For 13:05:07 the remainder below the hour
// formats as "0:05:07", and its text from the first colon follows "1", giving "1:05:07 PM".
std::string formatTimeOfDay12(int64_t micros) {
  micros = floorMod(micros, kMicrosPerDay);
  int64_t hour = micros / (3600 * kMicrosPerSecond);
  int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
  std::string rest = formatTime(micros - hour * 3600 * kMicrosPerSecond);  // "0:MM:SS[.frac]"
  return std::to_string(hour12) + rest.substr(rest.find(':')) + (hour < 12 ? " AM" : " PM");
}

std::u16string displayUnits(const Value& value) {
  if (value.isError) return u"?";
  switch (value.type) {
    case kFmxTypeText:
      return std::u16string(value.text.units.view());
    case kFmxTypeNumber:
    case kFmxTypeBoolean:
      // A number or boolean with no Decimal displays as empty text.
      return value.number ? asciiToUtf16(value.number->toDisplay(16)) : u"";
    case kFmxTypeDate:
      return asciiToUtf16(formatDate(value.micros));
    case kFmxTypeTime:
      return asciiToUtf16(formatTime(value.micros));
    case kFmxTypeTimeStamp:
      return asciiToUtf16(formatDate(value.micros) + " " + formatTimeOfDay12(value.micros));
    case kFmxTypeBinary: {
      // A container shows as its file name when it has one.
      for (const Stream& s : value.streams) {
        // The first FNAM stream wins, and its bytes are read as UTF-8.
        if (s.type == fourCharCode("FNAM")) return utf8ToUtf16(std::string(s.bytes.begin(), s.bytes.end()));
      }
      return u"";
    }
    default:
      return u"";
  }
}

StyledText asText(const Value& value) {
  // Only non-error text keeps its styles; every other value becomes plain display text.
  if (value.type == kFmxTypeText && !value.isError) return value.text;
  StyledText text;
  text.assign(displayUnits(value));
  return text;
}

std::optional<Decimal> parseNumberText(std::u16string_view text) {
  // Like GetAsNumber: the digits of the text in order, its first decimal point, and a minus sign that
  // comes before the first digit.
  std::string digits;
  bool negative = false;
  bool seenPoint = false;
  // For example, "-$1,234.5.6" keeps "1234.56" and the leading minus. "12-3" gives 123, because
  // its minus comes after a digit.
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      digits.push_back(static_cast<char>(c));
    } else if (c == u'.' && !seenPoint) {
      seenPoint = true;
      digits.push_back('.');
    } else if (c == u'-' && digits.find_first_of("0123456789") == std::string::npos) {
      negative = true;
    }
  }
  // A lone "." or text with no digit at all is no number.
  if (digits.find_first_of("0123456789") == std::string::npos) return std::nullopt;
  auto parsed = Decimal::parse(digits);
  if (!parsed) return std::nullopt;
  return negative ? parsed->negated() : *parsed;
}

namespace {

// Reads an unsigned run of digits; false when there is none or it is absurdly long.
bool readInt(std::u16string_view text, size_t* at, int64_t* out) {
  size_t start = *at;
  int64_t value = 0;
  while (*at < text.size() && text[*at] >= u'0' && text[*at] <= u'9') {
    // A thirteenth digit fails, so the value stays below 10^12 and cannot overflow.
    if (*at - start >= 12) return false;
    value = value * 10 + (text[*at] - u'0');
    ++*at;
  }
  *out = value;
  return *at > start;
}

// Only spaces and tabs are trimmed.
std::u16string_view trimSpaces(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

std::optional<int64_t> parseDateDays(std::u16string_view text, size_t* at) {
  int64_t month = 0, day = 0, year = 0;
  // The year is read unsigned, so the text form has no negative years.
  if (!readInt(text, at, &month) || *at >= text.size() || text[*at] != u'/') return std::nullopt;
  ++*at;
  if (!readInt(text, at, &day) || *at >= text.size() || text[*at] != u'/') return std::nullopt;
  ++*at;
  if (!readInt(text, at, &year)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  int64_t dayNumber = dayFromCivil(year, month, day);
  int64_t y = 0, m = 0, d = 0;
  civilFromDay(dayNumber, &y, &m, &d);
  // The round trip rejects days past the month's end: 2/30/2024 comes back as 3/1, and 1 != 30.
  if (d != day || dayNumber < 1 || dayNumber > kLastDay) return std::nullopt;  // e.g. 2/30
  return dayNumber;
}

std::optional<int64_t> parseTimeMicros(std::u16string_view text, size_t* at) {
  bool negative = false;
  if (*at < text.size() && text[*at] == u'-') {
    negative = true;
    ++*at;
  }
  int64_t hours = 0, minutes = 0, seconds = 0, fraction = 0;
  if (!readInt(text, at, &hours) || *at >= text.size() || text[*at] != u':') return std::nullopt;
  ++*at;
  // Minutes and seconds must be 0..59, while hours are bounded only by the check below.
  if (!readInt(text, at, &minutes) || minutes > 59) return std::nullopt;
  if (*at < text.size() && text[*at] == u':') {
    ++*at;
    if (!readInt(text, at, &seconds) || seconds > 59) return std::nullopt;
    if (*at < text.size() && text[*at] == u'.') {
      ++*at;
      int digits = 0;
      while (*at < text.size() && text[*at] >= u'0' && text[*at] <= u'9') {
        // Only six fraction digits count and further ones are consumed and dropped; shorter
        // fractions are scaled up, so ".5" becomes 500000.
        if (digits < 6) {
          fraction = fraction * 10 + (text[*at] - u'0');
          ++digits;
        }
        ++*at;
      }
      while (digits++ < 6) fraction *= 10;
    }
  }
  // This bound keeps the microsecond sum within int64.
  if (hours > 100000000) return std::nullopt;
  // A 12-hour clock's "AM" or "PM" (any case), after optional spaces.
  size_t suffix = *at;
  while (suffix < text.size() && text[suffix] == u' ') ++suffix;
  // Without AM/PM, `at` stays before any trailing spaces, so the callers' end check fails unless
  // they were trimmed.
  if (suffix + 1 < text.size() && (text[suffix + 1] == u'M' || text[suffix + 1] == u'm')) {
    char16_t half = text[suffix];
    bool am = half == u'A' || half == u'a';
    bool pm = half == u'P' || half == u'p';
    if (am || pm) {
      if (negative || hours < 1 || hours > 12) return std::nullopt;
      // 12 AM becomes hour 0 and 12 PM stays 12, while 1 PM becomes 13.
      hours = hours % 12 + (pm ? 12 : 0);
      *at = suffix + 2;
    }
  }
  int64_t micros = ((hours * 60 + minutes) * 60 + seconds) * kMicrosPerSecond + fraction;
  return negative ? -micros : micros;
}

}  // namespace

std::optional<int64_t> parseDateText(std::u16string_view text) {
  text = trimSpaces(text);
  size_t at = 0;
  auto day = parseDateDays(text, &at);
  // The whole trimmed text must be used, so "1/2/2024 x" is no date.
  if (!day || at != text.size()) return std::nullopt;
  return *day * kMicrosPerDay;
}

std::optional<int64_t> parseTimeText(std::u16string_view text) {
  text = trimSpaces(text);
  size_t at = 0;
  auto micros = parseTimeMicros(text, &at);
  if (!micros || at != text.size()) return std::nullopt;
  return micros;
}

std::optional<int64_t> parseTimeStampText(std::u16string_view text) {
  text = trimSpaces(text);
  size_t at = 0;
  auto day = parseDateDays(text, &at);
  // At least one space must separate the date from the time.
  if (!day || at >= text.size() || text[at] != u' ') return std::nullopt;
  while (at < text.size() && text[at] == u' ') ++at;
  auto micros = parseTimeMicros(text, &at);
  // The time must fall inside the day: "1/1/2024 24:00" and negative times are rejected.
  if (!micros || at != text.size() || *micros < 0 || *micros >= kMicrosPerDay) return std::nullopt;
  return *day * kMicrosPerDay + *micros;
}

std::optional<Decimal> asNumber(const Value& value) {
  if (value.isError) return std::nullopt;
  switch (value.type) {
    case kFmxTypeText:
      return parseNumberText(value.text.units);
    case kFmxTypeNumber:
    case kFmxTypeBoolean:
      return value.number;
    case kFmxTypeDate:
      // A date reads as its day number; times and timestamps read as seconds, a timestamp's
      // counted from day zero.
      return Decimal::fromInt(floorDiv(value.micros, kMicrosPerDay));
    case kFmxTypeTime:
    case kFmxTypeTimeStamp:
      return microsToSeconds(value.micros).trimmed();
    default:
      return std::nullopt;
  }
}

namespace {

int64_t numberToMicros(const std::optional<Decimal>& number, int64_t unitMicros) {
  if (!number) return 0;
  // Any fraction of a microsecond is lost here. A conversion that fails gives 0, and results are
  // clamped between 0 and the last microsecond of kLastDay, so negative numbers become 0.
  auto micros = (*number * Decimal::fromInt(unitMicros)).toScaledInt64(0);
  if (!micros) return 0;
  return std::clamp<int64_t>(*micros, 0, (kLastDay + 1) * kMicrosPerDay - 1);
}

int64_t textToMicros(std::u16string_view text, bool dateFirst) {
  // Empty or invalid text reads as moment 0.
  return textMoment(text, dateFirst).micros.value_or(0);
}

}  // namespace

TextMoment textMoment(std::u16string_view text, bool numbersCountDays) {
  std::u16string_view trimmed = trimSpaces(text);
  // Blank text is flagged empty, which momentFromText turns into empty text rather than an error.
  if (trimmed.empty()) return TextMoment{true, std::nullopt};
  // The timestamp is tried first, so "1/2/2024" falls through to the date and "10:30" to the time.
  if (auto ts = parseTimeStampText(trimmed)) return TextMoment{false, *ts};
  if (auto d = parseDateText(trimmed)) return TextMoment{false, *d};
  if (auto t = parseTimeText(trimmed)) return TextMoment{false, *t};
  // Text written as a date or a time that is none (2/29/2023, 13/1/2024, 25:99) is invalid; reading
  // its digits as one number would give a moment thousands of years away.
  if (trimmed.find_first_of(u"/:") != std::u16string_view::npos) return TextMoment{};
  auto number = parseNumberText(trimmed);
  if (!number) return TextMoment{};
  // A bare number counts days for a date and seconds otherwise: "3" means 3 days or 3 seconds.
  return TextMoment{false, numberToMicros(number, numbersCountDays ? kMicrosPerDay : kMicrosPerSecond)};
}

Value momentFromText(std::u16string_view text, int32_t nativeType) {
  TextMoment moment = textMoment(text, nativeType == kFmxTypeDate);
  if (moment.empty) return Value::ofText(u"");
  if (!moment.micros) return Value::error();
  switch (nativeType) {
    case kFmxTypeDate:
      // Only the day is kept: a timestamp written for a Date field is cut back to its midnight.
      return Value::ofMoment(kFmxTypeDate, floorDiv(*moment.micros, kMicrosPerDay) * kMicrosPerDay);
    case kFmxTypeTime:
      // The moment is kept as it is, so a full timestamp's text stays counted from day zero.
      return Value::ofMoment(kFmxTypeTime, *moment.micros);
    default:
      return Value::ofMoment(kFmxTypeTimeStamp, *moment.micros);
  }
}

namespace {

// A value as a moment: moments as they are; text and numbers read as days (a date's view) or seconds.
int64_t momentMicros(const Value& value, bool numbersCountDays) {
  // Binary and unknown types read as moment 0.
  switch (value.type) {
    case kFmxTypeDate:
    case kFmxTypeTime:
    case kFmxTypeTimeStamp:
      return value.micros;
    case kFmxTypeText:
      return textToMicros(value.text.units, numbersCountDays);
    case kFmxTypeNumber:
    case kFmxTypeBoolean:
      return numberToMicros(value.number, numbersCountDays ? kMicrosPerDay : kMicrosPerSecond);
    default:
      return 0;
  }
}

}  // namespace

int64_t asDateMicros(const Value& value) {
  // Numbers count days here: 2 means day 2.
  return momentMicros(value, true);
}

int64_t asTimeStampMicros(const Value& value) {
  // Numbers count seconds here: 2 means 2 seconds after day zero.
  return momentMicros(value, false);
}

std::vector<Stream> asStreams(const Value& value) {
  // Streams are returned only for binary values; every other type gives an empty list.
  return value.type == kFmxTypeBinary ? value.streams : std::vector<Stream>{};
}

// Moments are true when nonzero. Text is true when its digits make a nonzero number, so "abc" is
// false and "x0.5" is true.
bool asBoolean(const Value& value) {
  if (value.isError) return false;
  if (value.type == kFmxTypeDate || value.type == kFmxTypeTime || value.type == kFmxTypeTimeStamp) {
    return value.micros != 0;
  }
  if (value.type == kFmxTypeBinary) return !value.streams.empty();
  auto number = asNumber(value);
  return number && !number->isZero();
}

std::optional<Value> valueFromText(const StyledText& text, int32_t nativeType) {
  switch (nativeType) {
    case kFmxTypeText:
      return Value::ofText(text);
    case kFmxTypeNumber: {
      Value v;
      v.type = kFmxTypeNumber;
      // Unparseable text still gives a Number value, just without a Decimal, which isEmpty then
      // counts as empty.
      v.number = parseNumberText(text.units);
      return v;
    }
    case kFmxTypeBoolean: {
      auto number = parseNumberText(text.units);
      return Value::ofBoolean(number && !number->isZero());
    }
    case kFmxTypeDate:
    case kFmxTypeTime:
    case kFmxTypeTimeStamp:
      return momentFromText(text.units, nativeType);
    default:
      // Types that text cannot become give nullopt rather than a value.
      return std::nullopt;
  }
}

}  // namespace fmsim
