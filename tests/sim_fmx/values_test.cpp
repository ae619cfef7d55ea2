// The host's value model through the FM_ operations: text ranges and styles, container streams and the
// independence of their copies, date-time normalisation and host seconds, fixed-point conversions and the
// views of data values.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fixture.h"
#include "objects.h"

namespace {

using fmsim::CharStyle;

// Adds nothing to HostTest; the helpers text(), units(), fresh() and code() come from it.
class ValuesTest : public HostTest {};

TEST_F(ValuesTest, TextRangesAreCheckedAndCountAllOnesMeansToTheEnd) {
  struct Case {
    uint32_t position;
    uint32_t count;
    int32_t code;
    std::u16string expected;
  };
  // Against "Hello" (5 units), position 5 with any count is the empty range at the end. Position
  // 6, position 3 with count 3 (ending at 6) and position 0xFFFFFFFF all fail with code 2. A count
  // of all ones means to the end, so {1, all ones} gives "ello".
  const Case cases[] = {
      {0, 5, 0, u"Hello"},      {1, 0xFFFFFFFFu, 0, u"ello"},
      {5, 0, 0, u""},           {5, 0xFFFFFFFFu, 0, u""},
      {6, 0, 2, u""},           {3, 3, 2, u""},
      {0xFFFFFFFFu, 1, 2, u""},
  };
  FmxText* hello = text(u"Hello");
  for (const Case& c : cases) {
    std::array<uint16_t, 8> buffer;
    // 0x7777 marks every unit the call did not write.
    buffer.fill(0x7777);
    FM_Text_GetUnicode(hello, buffer.data(), c.position, c.count, &fresh());
    EXPECT_EQ(code(), c.code) << c.position << "," << c.count;
    // A failed call must write nothing, so written is 0 and buffer[0] must still hold the marker.
    size_t written = c.code == 0 ? c.expected.size() : 0;
    EXPECT_EQ(std::u16string(buffer.begin(), buffer.begin() + written), c.expected);
    // This also shows that no terminating NUL is written after the units: after "Hello", buffer[5]
    // is still 0x7777.
    EXPECT_EQ(buffer[written], 0x7777) << "nothing written beyond the range";
  }
  FM_Text_Delete(hello, &fresh());
}

TEST_F(ValuesTest, AssignUnicodeStopsAtTheFirstNulAndRefusesNull) {
  FmxText* t = FM_Text_Constructor1(&fresh());
  // Reading stops at the first NUL, so 'c' and the second NUL are never taken.
  const uint16_t input[] = {'a', 'b', 0, 'c', 0};
  FM_Text_AssignUnicode(t, input, &fresh());
  EXPECT_EQ(units(t), u"ab");
  // A null source fails with kHostErrorFailure and leaves t holding "ab".
  FM_Text_AssignUnicode(t, nullptr, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  EXPECT_EQ(units(t), u"ab");
  FM_Text_Delete(t, &fresh());
}

TEST_F(ValuesTest, AppendCopiesUnitsWithTheirStylesAndMayAppendATextToItself) {
  FmxText* target = text(u"ab");
  FmxText* source = text(u"XYZ");
  FmxCharacterStyle* bold = FM_CharacterStyle_Constructor1(&fresh());
  FM_CharacterStyle_SetFace(bold, 256, &fresh());
  // Face 256 from unit 1 to the end of "XYZ", that is Y and Z.
  FM_Text_SetStyle(source, bold, 1, 0xFFFFFFFFu, &fresh());

  // From position 1 to the end, "YZ" is appended with its styles after the plain "ab". Styles 2
  // and 3 carry face 256, and style 1 keeps the default 0.
  FM_Text_AppendText(target, source, 1, 0xFFFFFFFFu, &fresh());
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(units(target), u"abYZ");
  std::vector<CharStyle> styles = fmsim::textStyles(target);
  EXPECT_EQ(styles[1].face, 0);
  EXPECT_EQ(styles[2].face, 256);
  EXPECT_EQ(styles[3].face, 256);

  // Position 2 plus count 2 ends at 4, past the 3 units of source.
  FM_Text_AppendText(target, source, 2, 2, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure) << "range beyond the source";
  // Appending target to itself turns "abYZ" into "abYZabYZ". The whole range is taken as it was
  // before the append, so the result stops at 8 units, and unit 7, the second Z, keeps face 256.
  FM_Text_AppendText(target, target, 0, 0xFFFFFFFFu, &fresh());
  EXPECT_EQ(units(target), u"abYZabYZ");
  EXPECT_EQ(fmsim::textStyles(target)[7].face, 256);

  FM_CharacterStyle_Delete(bold, &fresh());
  FM_Text_Delete(source, &fresh());
  FM_Text_Delete(target, &fresh());
}

TEST_F(ValuesTest, StylesApplyToRangesAndKeepSixteenBitsOfEachField) {
  FmxText* t = text(u"Hello");
  FmxCharacterStyle* style = FM_CharacterStyle_Constructor1(&fresh());
  FM_CharacterStyle_SetFont(style, 7, &fresh());
  // 65,536 + 512 keeps only its low 16 bits, 512. A size of -1 is kept as 65,535.
  FM_CharacterStyle_SetFace(style, 65536 + 512, &fresh());
  FM_CharacterStyle_SetSize(style, -1, &fresh());
  FmxColor* color = FM_Color_Constructor1(&fresh());
  FM_Color_SetRed(color, 44, &fresh());
  FM_Color_SetAlpha(color, 128, &fresh());
  FM_CharacterStyle_SetColor(style, color, &fresh());
  EXPECT_EQ(FM_CharacterStyle_GetFace(style, &fresh()), 512);
  EXPECT_EQ(FM_CharacterStyle_GetSize(style, &fresh()), 65535);

  // A count of -1 as the module passes it: all ones, to the end.
  FM_Text_SetStyle(t, style, 2, static_cast<uint32_t>(-1), &fresh());
  EXPECT_EQ(code(), 0);
  // Position 4 with count 2 ends at 6, past the 5 units of "Hello".
  FM_Text_SetStyle(t, style, 4, 2, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);

  FmxCharacterStyle* probe = FM_CharacterStyle_Constructor1(&fresh());
  // Unit 1 lies before the styled range 2 to 4, so the probe reads the default style.
  FM_Text_GetStyle(t, probe, 1, &fresh());
  EXPECT_EQ(fmsim::characterStyle(probe), CharStyle{});
  FM_Text_GetStyle(t, probe, 4, &fresh());
  // These are the values the setters gave: font 7, face 512, size 65,535, red 44 and alpha 128.
  // The two fields never set stay 0.
  CharStyle expected{7, 512, 65535, 44, 0, 0, 128};
  EXPECT_EQ(fmsim::characterStyle(probe), expected);
  FM_Text_GetStyle(t, probe, 5, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure) << "position past the last unit";
  // The default style is unaffected by SetStyle on a range.
  FM_Text_GetDefaultStyle(t, probe, &fresh());
  EXPECT_EQ(fmsim::characterStyle(probe), CharStyle{});

  for (auto* s : {style, probe}) FM_CharacterStyle_Delete(s, &fresh());
  FM_Color_Delete(color, &fresh());
  FM_Text_Delete(t, &fresh());
  // Every style, color and text made here has been deleted, so nothing of any kind is left.
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

TEST_F(ValuesTest, BinaryStreamsAreTypedOrderedAndRangeChecked) {
  FmxBinaryData* binary = FM_BinaryData_Constructor1(&fresh());
  FmxQuadChar* jpeg = FM_QuadChar_Constructor2('J', 'P', 'E', 'G', &fresh());
  FmxQuadChar* size = FM_QuadChar_Constructor1(&fresh());
  FM_QuadChar_SetMacType(size, fmsim::fourCharCode("SIZE"), &fresh());
  // Constructor2 puts its first character in the high byte, so 'J','P','E','G' reads back as
  // 0x4A504547.
  EXPECT_EQ(FM_QuadChar_GetMacType(jpeg, &fresh()), 0x4A504547u);

  std::vector<uint8_t> bytes(200);
  // Byte i holds i, so a read at offset k starts with the value k.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(FM_BinaryData_Add(binary, jpeg, 200, bytes.data(), &fresh()), 0);
  EXPECT_EQ(FM_BinaryData_Add(binary, size, 4, bytes.data(), &fresh()), 0);
  // Zero bytes may come with a null pointer and add an empty SIZE stream. Four bytes with a null
  // pointer are refused: kOperandRefused is returned while code() stays 0.
  EXPECT_EQ(FM_BinaryData_Add(binary, size, 0, nullptr, &fresh()), 0);
  EXPECT_EQ(FM_BinaryData_Add(binary, size, 4, nullptr, &fresh()), fmsim::kOperandRefused)
      << "a stream without its bytes";
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(FM_BinaryData_GetCount(binary, &fresh()), 3);
  // Three streams of 200, 4 and 0 bytes give 204; the empty stream counts toward the three.
  EXPECT_EQ(FM_BinaryData_GetTotalSize(binary, &fresh()), 204u);

  FmxQuadChar* probe = FM_QuadChar_Constructor1(&fresh());
  // Stream 1 is the first SIZE stream. Index 3 equals the count and fails.
  FM_BinaryData_GetType(binary, 1, probe, &fresh());
  EXPECT_EQ(FM_QuadChar_GetMacType(probe, &fresh()), fmsim::fourCharCode("SIZE"));
  FM_BinaryData_GetType(binary, 3, probe, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);

  std::array<uint8_t, 10> out{};
  // Offset 100 with 10 bytes of stream 0 yields 100 to 109. Offset 195 plus 10 is 205, past its
  // 200 bytes, so that read fails.
  FM_BinaryData_GetData(binary, 0, 100, 10, out.data(), &fresh());
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[9], 109);
  FM_BinaryData_GetData(binary, 0, 195, 10, out.data(), &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  // A negative index fails like one past the end. GetSize with index 7 returns 0 and fails.
  FM_BinaryData_GetData(binary, -1, 0, 1, out.data(), &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  EXPECT_EQ(FM_BinaryData_GetSize(binary, 7, &fresh()), 0u);
  EXPECT_EQ(code(), kHostErrorFailure);

  // The copy is taken before Remove and keeps all three streams.
  FmxBinaryData* copy = FM_BinaryData_Constructor2(binary, &fresh());
  // Remove takes every stream of the given type: both SIZE streams go, and the count falls from 3
  // to 1. A second Remove finds none and returns false.
  EXPECT_TRUE(FM_BinaryData_Remove(binary, size, &fresh()));
  EXPECT_FALSE(FM_BinaryData_Remove(binary, size, &fresh()));
  EXPECT_EQ(FM_BinaryData_GetCount(binary, &fresh()), 1);
  EXPECT_EQ(FM_BinaryData_GetCount(copy, &fresh()), 3) << "a copy is independent";
  FM_BinaryData_RemoveAll(copy, &fresh());
  EXPECT_EQ(FM_BinaryData_GetTotalSize(copy, &fresh()), 0u);

  for (auto* q : {jpeg, size, probe}) FM_QuadChar_Delete(q, &fresh());
  for (auto* b : {binary, copy}) FM_BinaryData_Delete(b, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

class DateTimeTest : public HostTest {
 protected:
  // A fixed-point number holding value, at precision 16.
  FmxFixPt* number(int32_t value) { return FM_FixPt_Constructor1(value, 16, &fresh()); }

  // Sets the date and time through the normalising setters and returns the stored timestamp's display.
  std::string normalized(int32_t y, int32_t m, int32_t d, int64_t hour, int32_t minute, int32_t second) {
    // Each call makes and deletes its own objects, so no case leaves anything alive for the next
    // one.
    FmxDateTime* t = FM_DateTime_Constructor1(&fresh());
    FmxFixPt *fy = number(y), *fm = number(m), *fd = number(d);
    FM_DateTime_SetNormalizedDate2(t, fy, fm, fd, &fresh());
    EXPECT_EQ(code(), 0);
    FM_DateTime_SetNormalizedTime1(t, hour, minute, second, 0, &fresh());
    EXPECT_EQ(code(), 0);
    FmxData* data = FM_Data_Constructor1(&fresh());
    // Stored as a timestamp, the display shows both the date and the time.
    FM_Data_SetAsTimeStamp(data, t, kFmxTypeTimeStamp, &fresh());
    std::string shown = fmsim::displayText(data);
    FM_Data_Delete(data, &fresh());
    for (auto* n : {fy, fm, fd}) FM_FixPt_Delete(n, &fresh());
    FM_DateTime_Delete(t, &fresh());
    return shown;
  }
};

TEST_F(DateTimeTest, SettersNormaliseOutOfRangeFields) {
  struct Case {
    int32_t y, m, d;
    int64_t hour;
    int32_t minute, second;
    const char* expected;
  };
  // Out-of-range fields carry over. Month 13 of 2024 is January 2025. Day 0 of March is the last
  // day of February: the 29th in 2024 and the 28th in 2023. Month 0 is December of the year
  // before. Hour 25 of 31 January is 1 AM on 1 February. Minute -30 goes back into the day before.
  // Second 60 after 23:59 on 31 December rolls into 2025. Month -11 of 2024 is January 2023, and
  // second -1 of noon is 11:59:59 AM.
  const Case cases[] = {
      {2024, 13, 1, 0, 0, 0, "1/1/2025 12:00:00 AM"},     {2024, 3, 0, 0, 0, 0, "2/29/2024 12:00:00 AM"},
      {2023, 3, 0, 0, 0, 0, "2/28/2023 12:00:00 AM"},     {2024, 0, 15, 0, 0, 0, "12/15/2023 12:00:00 AM"},
      {2024, 1, 31, 25, 0, 0, "2/1/2024 1:00:00 AM"},     {2024, 1, 1, 0, -30, 0, "12/31/2023 11:30:00 PM"},
      {2024, 12, 31, 23, 59, 60, "1/1/2025 12:00:00 AM"}, {1, 1, 1, 0, 0, 0, "1/1/0001 12:00:00 AM"},
      {2024, -11, 1, 12, 0, -1, "1/1/2023 11:59:59 AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalized(c.y, c.m, c.d, c.hour, c.minute, c.second), c.expected)
        << c.y << "-" << c.m << "-" << c.d << " " << c.hour << ":" << c.minute << ":" << c.second;
  }
}

TEST_F(DateTimeTest, HostSecondsCountFromDayOne) {
  FmxDateTime* t = FM_DateTime_Constructor1(&fresh());
  FmxFixPt *y = number(1970), *m = number(1), *d = number(1);
  FM_DateTime_SetNormalizedDate2(t, y, m, d, &fresh());
  FmxFixPt* seconds = number(0);
  FM_DateTime_GetSecondsSinceEpoch(t, seconds, &fresh());
  // 719,163 days times 86,400 seconds gives 62,135,683,200, the count at midnight on 1 January
  // 1970.
  EXPECT_EQ(FM_FixPt_AsFloat(seconds, &fresh()), 62135683200.0);
  EXPECT_EQ(FM_DateTime_GetDaysSinceEpoch(t, &fresh()), 719163);

  // Half a second past midnight survives as an exact fraction.
  FmxData* halfData = fmsim::makeNumberData("45.5");
  // The number view of the data is passed straight into the setter, so its exact fraction reaches
  // the date-time.
  FM_DateTime_SetSecsSinceMidnight(t, FM_Data_GetAsNumber(halfData, &fresh()), &fresh());
  FM_DateTime_GetSecsSinceMidnight(t, seconds, &fresh());
  EXPECT_EQ(FM_FixPt_AsFloat(seconds, &fresh()), 45.5);
  EXPECT_EQ(FM_FixPt_AsLong(seconds, &fresh()), 45);
  FM_DateTime_GetSecondsSinceEpoch(t, seconds, &fresh());
  // 62,135,683,200 plus 45.5.
  EXPECT_EQ(FM_FixPt_AsFloat(seconds, &fresh()), 62135683245.5);
  // 62,135,683,245 does not fit in 32 bits. AsLong keeps the low 32 bits of the integer part, as
  // the cast on the right computes.
  EXPECT_EQ(FM_FixPt_AsLong(seconds, &fresh()), static_cast<int32_t>(62135683245LL & 0xFFFFFFFF))
      << "wraps to 32 bits";
  fmsim::deleteData(halfData);

  // Year 0 is set through the same y, while m and d still hold 1.
  FM_FixPt_AssignInt(y, 0, &fresh());
  EXPECT_EQ(FM_DateTime_SetNormalizedDate2(t, y, m, d, &fresh()), fmsim::kOperandRefused)
      << "year 0 is before the host's calendar";
  EXPECT_EQ(code(), 0) << "a refusal is the result, not an exception";
  EXPECT_EQ(FM_DateTime_GetDaysSinceEpoch(t, &fresh()), 719163) << "a refused date changes nothing";
  // -24 times 719,164 hours moves back 719,164 days, more than the 719,163 days the stored date
  // counts. The setter refuses it the same way as year 0.
  EXPECT_EQ(FM_DateTime_SetNormalizedTime1(t, -24 * 719164, 0, 0, 0, &fresh()), fmsim::kOperandRefused);
  EXPECT_EQ(code(), 0);
  FmxData* farData = fmsim::makeNumberData("-99999999999");
  // -99,999,999,999 seconds is over a million days back. The setter leaves code 0, and the date
  // stays as it was, as the next check shows.
  FM_DateTime_SetSecsSinceMidnight(t, FM_Data_GetAsNumber(farData, &fresh()), &fresh());
  EXPECT_EQ(code(), 0);
  fmsim::deleteData(farData);
  EXPECT_EQ(FM_DateTime_GetDaysSinceEpoch(t, &fresh()), 719163) << "nor does a refused time";

  for (auto* n : {y, m, d, seconds}) FM_FixPt_Delete(n, &fresh());
  FM_DateTime_Delete(t, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

TEST_F(ValuesTest, NumberViewsTruncateWrapAndRoundToNearestDouble) {
  struct Case {
    const char* decimal;
    int32_t asLong;
    double asFloat;
  };
  // -7.9 truncates toward zero to -7. 4,294,967,297 is 2^32 + 1, so its low 32 bits are 1.
  // 2,147,483,648 is 2^31, which wraps to the smallest int32. 0.1 reads as the nearest double. The
  // 30-digit value gives the low 32 bits of its integer part as a long and its nearest double as a
  // float.
  const Case cases[] = {
      {"-7.9", -7, -7.9},
      {"4294967297", 1, 4294967297.0},
      {"2147483648", -2147483647 - 1, 2147483648.0},
      {"0.1", 0, 0.1},
      {"123456789012345678901234567890.5", 1312754386 /* the low 32 bits */, 1.2345678901234568e29},
  };
  for (const Case& c : cases) {
    FmxData* data = fmsim::makeNumberData(c.decimal);
    const FmxFixPt* view = FM_Data_GetAsNumber(data, &fresh());
    EXPECT_EQ(FM_FixPt_AsFloat(view, &fresh()), c.asFloat) << c.decimal;
    EXPECT_EQ(FM_FixPt_AsLong(view, &fresh()), c.asLong) << c.decimal;
    fmsim::deleteData(data);
  }
}

// Arithmetic writes into a third number at that number's precision; what has no answer leaves it as
// it was: a division by zero with the refusal as the result, a number past 10^400 with a failure.
TEST_F(ValuesTest, FixedPointArithmeticKeepsTheResultsPrecision) {
  // a and b have precision 16; the result has precision 2, and that precision decides what is
  // kept.
  FmxFixPt* a = FM_FixPt_Constructor1(0, 16, &fresh());
  FmxFixPt* b = FM_FixPt_Constructor1(0, 16, &fresh());
  FmxFixPt* result = FM_FixPt_Constructor1(0, 2, &fresh());
  FM_FixPt_AssignInt64(a, 5000000000, &fresh());
  FM_FixPt_AssignInt64(b, -3, &fresh());

  FM_FixPt_Add(a, b, result, &fresh());
  // 5,000,000,000 plus -3 and 5,000,000,000 times -3 are both exact at two digits.
  EXPECT_EQ(FM_FixPt_AsFloat(result, &fresh()), 4999999997.0);
  FM_FixPt_Multiply(a, b, result, &fresh());
  EXPECT_EQ(FM_FixPt_AsFloat(result, &fresh()), -15000000000.0);
  // 5,000,000,000 divided by -3 is -1,666,666,666.666…. At two digits it is cut to .66, not
  // rounded to .67.
  EXPECT_EQ(FM_FixPt_Divide(a, b, result, &fresh()), 0);
  EXPECT_EQ(FM_FixPt_AsFloat(result, &fresh()), -1666666666.66) << "two digits kept";

  FM_FixPt_AssignInt(b, 0, &fresh());
  // A division by zero returns kOperandRefused, keeps code at 0 and does not touch result.
  EXPECT_EQ(FM_FixPt_Divide(a, b, result, &fresh()), fmsim::kOperandRefused);
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(FM_FixPt_AsFloat(result, &fresh()), -1666666666.66) << "left as it was";

  // 10^18 multiplied by itself 23 times is past 10^400.
  FM_FixPt_AssignInt64(a, 1000000000000000000, &fresh());
  // result starts at 1. Each pass multiplies it by 10^18 into b, then swaps, so the product
  // becomes the next left operand. After 22 passes it is 10^396, and the 23rd pass would give
  // 10^414, past 10^400. The loop stops at the first pass that fails.
  FM_FixPt_AssignInt(result, 1, &fresh());
  int32_t failure = 0;
  for (int i = 0; i < 23 && failure == 0; ++i) {
    FM_FixPt_Multiply(result, a, b, &fresh());
    failure = code();
    std::swap(result, b);
  }
  EXPECT_EQ(failure, kHostErrorFailure);
  for (FmxFixPt* n : {a, b, result}) FM_FixPt_Delete(n, &fresh());
}

TEST_F(ValuesTest, NumbersAndDatesAreStoredWithTheTypeAsked) {
  FmxData* data = fmsim::makeEmptyData();
  FmxFixPt* number = FM_FixPt_Constructor1(0, 16, &fresh());
  FM_FixPt_AssignInt64(number, -42, &fresh());
  FM_Data_SetAsNumber(data, number, kFmxTypeNumber, &fresh());
  EXPECT_EQ(FM_Data_GetNativeType(data, &fresh()), kFmxTypeNumber);
  EXPECT_EQ(fmsim::displayText(data), "-42");
  // Stored as Boolean, the nonzero -42 displays as 1.
  FM_Data_SetAsNumber(data, number, kFmxTypeBoolean, &fresh());
  EXPECT_EQ(FM_Data_GetNativeType(data, &fresh()), kFmxTypeBoolean);
  EXPECT_EQ(fmsim::displayText(data), "1");
  // kFmxTypeText is not a type SetAsNumber takes. code stays 0 and the data keeps its Boolean
  // type.
  FM_Data_SetAsNumber(data, number, kFmxTypeText, &fresh());
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(FM_Data_GetNativeType(data, &fresh()), kFmxTypeBoolean)
      << "a type not taken here changes nothing";

  FmxDateTime* moment = FM_DateTime_Constructor1(&fresh());
  // The time is set first and the date after it. Stored as a date, the display drops the 13:30.
  FM_DateTime_SetNormalizedTime1(moment, 13, 30, 0, 0, &fresh());
  FmxFixPt* year = FM_FixPt_Constructor1(2025, 16, &fresh());
  FmxFixPt* month = FM_FixPt_Constructor1(2, 16, &fresh());
  FmxFixPt* day = FM_FixPt_Constructor1(7, 16, &fresh());
  FM_DateTime_SetNormalizedDate2(moment, year, month, day, &fresh());
  FM_Data_SetAsDate(data, moment, kFmxTypeDate, &fresh());
  EXPECT_EQ(FM_Data_GetNativeType(data, &fresh()), kFmxTypeDate);
  EXPECT_EQ(fmsim::displayText(data), "2/7/2025") << "the day alone";

  for (FmxFixPt* n : {number, year, month, day}) FM_FixPt_Delete(n, &fresh());
  FM_DateTime_Delete(moment, &fresh());
  fmsim::deleteData(data);
}

TEST_F(ValuesTest, ViewsBelongToTheirDataAndFollowItsChanges) {
  // The view shows "12.50" as "12.5"; the trailing zero is not kept.
  FmxData* data = fmsim::makeNumberData("12.50");
  const FmxText* view = FM_Data_GetAsText(data, &fresh());
  EXPECT_EQ(units(view), u"12.5");
  // A second GetAsText returns the same pointer, so a view already taken follows later changes to
  // the data.
  EXPECT_EQ(FM_Data_GetAsText(data, &fresh()), view) << "one view per data value";

  FmxText* input = text(u"abc-12.5x");
  const FmxLocale* locale = FM_Data_GetLocale(data, &fresh());
  // Read as a number with the data's own locale, "abc-12.5x" keeps -12.5.
  FM_Data_SetAsText(data, input, locale, kFmxTypeNumber, &fresh());
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(FM_Data_GetNativeType(data, &fresh()), kFmxTypeNumber);
  EXPECT_EQ(units(view), u"-12.5") << "the view shows the new value";

  // Type 9 is refused by return value, with code 0, and the view still shows -12.5.
  EXPECT_EQ(FM_Data_SetAsText(data, input, locale, 9, &fresh()), fmsim::kOperandRefused)
      << "no such native type";
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(units(view), u"-12.5");

  // A view is read-only and not the plug-in's to delete.
  FM_Text_AppendText(const_cast<FmxText*>(view), input, 0, 1, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  FM_Text_Delete(const_cast<FmxText*>(view), &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  EXPECT_EQ(units(view), u"-12.5");

  fmsim::deleteData(data);
  // Deleting the data deletes its view, so a call on the view is a dead-object call and is
  // reported as "deleted Text".
  FM_Text_GetSize(view, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure) << "a view dies with its data";
  FM_Text_Delete(input, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
  EXPECT_EQ(takeMisuse(),
            (std::vector<std::string>{"FM_Text_AppendText: read-only", "FM_Text_Delete: not deletable",
                                      "FM_Text_GetSize: deleted Text"}));
}

TEST_F(ValuesTest, DateTimeViewsGiveTheWholeValue) {
  struct Case {
    FmxData* data;
    int32_t days;
    int32_t secs;
    const char* shown;
  };
  // 1:02:03 is 3,600 + 120 + 3 = 3,723 seconds. A time has day count 0 and a date has 0 seconds. 2
  // January 1970 is one day after 719,163.
  const Case cases[] = {
      {fmsim::makeTimeData(1, 2, 3), 0, 3723, "1:02:03"},
      {fmsim::makeDateData(1970, 1, 1), 719163, 0, "1/1/1970"},
      {fmsim::makeTimeStampData(1970, 1, 2, 0, 0, 5), 719164, 5, "1/2/1970 12:00:05 AM"},
  };
  for (const Case& c : cases) {
    FmxFixPt* secs = FM_FixPt_Constructor1(0, 16, &fresh());
    // GetAsDate and GetAsTimeStamp both give the whole value for every kind, the day count and the
    // seconds alike.
    for (const FmxDateTime* view :
         {FM_Data_GetAsDate(c.data, &fresh()), FM_Data_GetAsTimeStamp(c.data, &fresh())}) {
      EXPECT_EQ(FM_DateTime_GetDaysSinceEpoch(view, &fresh()), c.days) << c.shown;
      FM_DateTime_GetSecsSinceMidnight(view, secs, &fresh());
      EXPECT_EQ(FM_FixPt_AsLong(secs, &fresh()), c.secs) << c.shown;
    }
    EXPECT_EQ(fmsim::displayText(c.data), c.shown);
    FM_FixPt_Delete(secs, &fresh());
    // Each case's data is made in the array above and deleted here, one per pass.
    fmsim::deleteData(c.data);
  }
}

TEST_F(ValuesTest, ContainerDataRoundTripsThroughItsBinaryView) {
  std::vector<fmsim::Stream> streams = {{fmsim::fourCharCode("FNAM"), {'a', '.', 'p', 'n', 'g'}},
                                        {fmsim::fourCharCode("PNGf"), {1, 2, 3}}};
  FmxData* source = fmsim::makeContainerData(streams);
  // The FNAM stream supplies the text the container displays.
  EXPECT_EQ(fmsim::displayText(source), "a.png");
  // The view is copied, so target gets a value of its own rather than the source's view.
  FmxBinaryData* copy = FM_BinaryData_Constructor2(FM_Data_GetBinaryData(source, &fresh()), &fresh());
  FmxData* target = FM_Data_Constructor1(&fresh());
  EXPECT_TRUE(FM_Data_IsEmpty(target, &fresh()));
  // Storing binary data makes target a binary value. Its streams match in order, type and bytes.
  FM_Data_SetBinaryData(target, copy, true, &fresh());
  EXPECT_EQ(FM_Data_GetNativeType(target, &fresh()), kFmxTypeBinary);
  EXPECT_EQ(fmsim::containerStreams(target), streams);
  FM_BinaryData_Delete(copy, &fresh());
  FM_Data_Delete(target, &fresh());
  fmsim::deleteData(source);
}

// Every stream of container data, read through the FM_ operations.
std::vector<fmsim::Stream> streamsOf(const FmxBinaryData* binary) {
  // One record serves every call and is checked once at the end.
  HostErrorRecord err{1, 0};
  std::vector<fmsim::Stream> streams;
  FmxQuadChar* type = FM_QuadChar_Constructor1(&err);
  // For each index, the stream's type, its size, and then all its bytes from offset 0 are read.
  const int32_t count = FM_BinaryData_GetCount(binary, &err);
  for (int32_t i = 0; i < count; ++i) {
    FM_BinaryData_GetType(binary, i, type, &err);
    std::vector<uint8_t> bytes(FM_BinaryData_GetSize(binary, i, &err));
    FM_BinaryData_GetData(binary, i, 0, static_cast<uint32_t>(bytes.size()), bytes.data(), &err);
    streams.push_back({FM_QuadChar_GetMacType(type, &err), std::move(bytes)});
  }
  FM_QuadChar_Delete(type, &err);
  EXPECT_EQ(err.code, 0);
  return streams;
}

// Copies of container data share their streams' bytes, but a change to one copy (a stream added, one
// removed, all removed) never shows in the data it came from or in any other copy.
TEST_F(ValuesTest, CopiesOfContainerDataStayIndependent) {
  // A 5,000-byte stream of 7s and a file name.
  const std::vector<fmsim::Stream> original = {{fmsim::fourCharCode("FILE"), std::vector<uint8_t>(5000, 7)},
                                               {fmsim::fourCharCode("FNAM"), {'a', '.', 'b', 'i', 'n'}}};
  FmxQuadChar* file = FM_QuadChar_Constructor2('F', 'I', 'L', 'E', &fresh());
  FmxQuadChar* jpeg = FM_QuadChar_Constructor2('J', 'P', 'E', 'G', &fresh());
  const uint8_t added[] = {1, 2, 3};
  struct Case {
    const char* name;
    std::function<void(FmxBinaryData*)> change;
    std::vector<fmsim::Stream> changed;
  };
  // Each change, and the streams it must leave in the copy it changed: Add appends JPEG at the
  // end, Remove drops FILE, and RemoveAll leaves nothing.
  const Case cases[] = {
      {"Add",
       [&](FmxBinaryData* b) { EXPECT_EQ(FM_BinaryData_Add(b, jpeg, 3, added, &fresh()), 0); },
       {original[0], original[1], {fmsim::fourCharCode("JPEG"), {1, 2, 3}}}},
      {"Remove",
       [&](FmxBinaryData* b) { EXPECT_TRUE(FM_BinaryData_Remove(b, file, &fresh())); },
       {original[1]}},
      {"RemoveAll", [&](FmxBinaryData* b) { FM_BinaryData_RemoveAll(b, &fresh()); }, {}},
  };
  for (const Case& c : cases) {
    // Pass 0 changes copy and pass 1 changes copyOfCopy; the one not changed must stay as the
    // original.
    for (int changed = 0; changed < 2; ++changed) {
      // The data's view, a copy of it, a copy of that copy, and a second data value stored from the copy.
      FmxData* data = fmsim::makeContainerData(original);
      const FmxBinaryData* view = FM_Data_GetBinaryData(data, &fresh());
      FmxBinaryData* copy = FM_BinaryData_Constructor2(view, &fresh());
      FmxBinaryData* copyOfCopy = FM_BinaryData_Constructor2(copy, &fresh());
      FmxData* stored = FM_Data_Constructor1(&fresh());
      // stored is filled from copy before any change, so its streams come from the shared
      // original.
      FM_Data_SetBinaryData(stored, copy, true, &fresh());
      const FmxBinaryData* storedView = FM_Data_GetBinaryData(stored, &fresh());
      FmxBinaryData* changing = changed == 0 ? copy : copyOfCopy;
      const FmxBinaryData* other = changed == 0 ? copyOfCopy : copy;

      c.change(changing);
      EXPECT_EQ(code(), 0) << c.name;
      EXPECT_EQ(streamsOf(changing), c.changed) << c.name;
      // The data's view, the stored value's view and the unchanged copy all keep the original
      // streams.
      for (const FmxBinaryData* unchanged : {view, storedView, other}) {
        EXPECT_EQ(streamsOf(unchanged), original) << c.name << " changed another copy";
      }
      EXPECT_EQ(fmsim::containerStreams(data), original) << c.name;
      EXPECT_EQ(fmsim::containerStreams(stored), original) << c.name;

      // The stored value replaced through its own data: the copies keep what they had.
      FmxBinaryData* empty = FM_BinaryData_Constructor1(&fresh());
      // storedView belongs to stored, so it shows the empty value at once, while other still has
      // the original streams.
      FM_Data_SetBinaryData(stored, empty, true, &fresh());
      EXPECT_TRUE(streamsOf(storedView).empty());
      EXPECT_EQ(streamsOf(other), original) << c.name;
      EXPECT_EQ(code(), 0);

      for (FmxBinaryData* b : {copy, copyOfCopy, empty}) FM_BinaryData_Delete(b, &fresh());
      FM_Data_Delete(stored, &fresh());
      fmsim::deleteData(data);
    }
  }
  for (FmxQuadChar* q : {file, jpeg}) FM_QuadChar_Delete(q, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

// The bytes a copy shares stay with it on any thread: copies taken, read and dropped on several
// threads while another keeps replacing the value they came from each read the whole stream they were
// made from (the sanitizer builds watch the counts and the memory).
TEST_F(ValuesTest, SharedStreamBytesAreSafeAcrossThreads) {
  // Builds one FILE stream of 4,096 equal bytes.
  const auto streamOf = [](uint8_t fill) {
    return std::vector<fmsim::Stream>{{fmsim::fourCharCode("FILE"), std::vector<uint8_t>(4096, fill)}};
  };
  FmxData* data = fmsim::makeContainerData(streamOf(1));
  std::vector<std::thread> threads;
  // The writer stores a new value 1,000 times, alternating fills of 1 and 2 (1 + n % 2). Each
  // value comes from a BinaryData that is deleted right after it is stored.
  threads.emplace_back([data] {
    HostErrorRecord err{1, 0};
    FmxQuadChar* file = FM_QuadChar_Constructor2('F', 'I', 'L', 'E', &err);
    for (int n = 0; n < 1000; ++n) {
      const std::vector<uint8_t> bytes(4096, static_cast<uint8_t>(1 + n % 2));
      FmxBinaryData* made = FM_BinaryData_Constructor1(&err);
      FM_BinaryData_Add(made, file, 4096, bytes.data(), &err);
      FM_Data_SetBinaryData(data, made, true, &err);
      FM_BinaryData_Delete(made, &err);
    }
    FM_QuadChar_Delete(file, &err);
    EXPECT_EQ(err.code, 0);
  });
  for (int i = 0; i < 3; ++i) {
    // Each reader takes the value twice, once through containerStreams and once through a copy of
    // its view. Each result must be one whole stream of a single fill, never a mix of two stores.
    threads.emplace_back([data, &streamOf] {
      for (int n = 0; n < 1000; ++n) {
        HostErrorRecord err{1, 0};
        const std::vector<fmsim::Stream> taken = fmsim::containerStreams(data);
        FmxBinaryData* copy = FM_BinaryData_Constructor2(FM_Data_GetBinaryData(data, &err), &err);
        const std::vector<fmsim::Stream> copied = streamsOf(copy);
        FM_BinaryData_Delete(copy, &err);
        EXPECT_EQ(err.code, 0);
        for (const std::vector<fmsim::Stream>* streams : {&taken, &copied}) {
          ASSERT_EQ(streams->size(), 1u);
          // The first byte shows which value was seen, and every other byte must match it.
          const uint8_t fill = (*streams)[0].bytes[0];
          EXPECT_TRUE(fill == 1 || fill == 2);
          EXPECT_EQ(*streams, streamOf(fill));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  fmsim::deleteData(data);
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

// Whether two texts hold the very same units (what a copy that shares saves), not merely equal ones.
bool shareUnits(const FmxText* a, const FmxText* b) {
  // Relies on a text handle being the address of a fmsim::HostObject that is a TextObject, so the
  // comparison reaches the units object itself.
  const auto textOf = [](const FmxText* t) -> const fmsim::StyledText& {
    return static_cast<const fmsim::TextObject*>(reinterpret_cast<const fmsim::HostObject*>(t))->text();
  };
  return textOf(a).units.sharesWith(textOf(b).units);
}

// Copies of a text share its units: the value FM_Data_SetAsText stores, the value's text view, a whole
// text appended to an empty one. A change to any of them (new units, units appended, from itself too,
// a style set, a value set anew) never shows in the others.
TEST_F(ValuesTest, CopiesOfATextStayIndependent) {
  // The units are not all ASCII and include two from outside Latin script, so a copy has non-ASCII
  // units to carry.
  const std::u16string original = u"Grüße aus Zürich, \u4E16\u754C: long enough for a buffer of its own";
  const std::u16string tail = u"xyz";
  FmxText* other = text(tail);
  FmxCharacterStyle* bold = FM_CharacterStyle_Constructor1(&fresh());
  FM_CharacterStyle_SetFace(bold, 256, &fresh());
  // One default style for each unit of original.
  const std::vector<CharStyle> plain(original.size(), CharStyle{});
  struct Case {
    const char* name;
    // Changes the text, or the data value `data` every text here was read from or went into.
    std::function<void(FmxText* changing, FmxData* data)> change;
    std::u16string text;  // what the changed text holds afterwards
    std::u16string data;  // what `data` holds afterwards
  };
  const Case cases[] = {
      {"AssignUnicode",
       [&](FmxText* t, FmxData*) {
         const uint16_t units[] = {'n', 'e', 'w', 0};
         FM_Text_AssignUnicode(t, units, &fresh());
       },
       u"new", original},
      {"AssignUnicodeWithLength",
       [&](FmxText* t, FmxData*) {
         // Only the first 3 units of "newer" are taken.
         FM_Text_AssignUnicodeWithLength(t, reinterpret_cast<const uint16_t*>(u"newer"), 3, &fresh());
       },
       u"new", original},
      {"AssignUnicode of nothing",
       [&](FmxText* t, FmxData*) {
         // A lone NUL assigns the empty text.
         const uint16_t units[] = {0};
         FM_Text_AssignUnicode(t, units, &fresh());
       },
       u"", original},
      {"AppendText", [&](FmxText* t, FmxData*) { FM_Text_AppendText(t, other, 0, 0xFFFFFFFFu, &fresh()); },
       original + tail, original},
      {"AppendText of part of itself",
       [&](FmxText* t, FmxData*) { FM_Text_AppendText(t, t, 2, 5, &fresh()); },
       original + original.substr(2, 5), original},
      {"AppendText of the whole of itself",
       [&](FmxText* t, FmxData*) { FM_Text_AppendText(t, t, 0, 0xFFFFFFFFu, &fresh()); }, original + original,
       original},
      {"SetStyle", [&](FmxText* t, FmxData*) { FM_Text_SetStyle(t, bold, 1, 2, &fresh()); }, original,
       original},
      {"SetAsText back into the source data",
       [&](FmxText* t, FmxData* d) {
         // Appends to t and then stores t back into d, so both end up holding original + tail.
         FM_Text_AppendText(t, other, 0, 0xFFFFFFFFu, &fresh());
         FM_Data_SetAsText(d, t, FM_Data_GetLocale(d, &fresh()), kFmxTypeText, &fresh());
       },
       original + tail, original + tail},
      {"SetAsText of the data's own view",
       [&](FmxText*, FmxData* d) {
         // Storing the data's own view back into the data keeps the value unchanged.
         FM_Data_SetAsText(d, FM_Data_GetAsText(d, &fresh()), FM_Data_GetLocale(d, &fresh()), kFmxTypeText,
                           &fresh());
       },
       original, original},
  };
  for (const Case& c : cases) {
    for (int changed = 0; changed < 2; ++changed) {
      // A plug-in's text, the value stored from it and that value's view, a text made by appending the
      // view to an empty text, and a second value stored from that one.
      FmxText* source = text(original);
      FmxData* data = FM_Data_Constructor1(&fresh());
      // data is filled from source, so its units are the ones source holds.
      FM_Data_SetAsText(data, source, FM_Data_GetLocale(data, &fresh()), kFmxTypeText, &fresh());
      const FmxText* dataView = FM_Data_GetAsText(data, &fresh());
      FmxText* appended = FM_Text_Constructor1(&fresh());
      FM_Text_AppendText(appended, dataView, 0, 0xFFFFFFFFu, &fresh());
      FmxData* stored = FM_Data_Constructor1(&fresh());
      FM_Data_SetAsText(stored, appended, FM_Data_GetLocale(stored, &fresh()), kFmxTypeText, &fresh());
      const FmxText* storedView = FM_Data_GetAsText(stored, &fresh());
      ASSERT_EQ(code(), 0);
      // Before any change, all four hold the same units object, not just equal units.
      EXPECT_TRUE(shareUnits(source, dataView) && shareUnits(dataView, appended) &&
                  shareUnits(appended, storedView));
      // Pass 0 changes source and pass 1 changes appended; the other of the two must keep
      // original.
      FmxText* changing = changed == 0 ? source : appended;
      const FmxText* otherText = changed == 0 ? appended : source;

      c.change(changing, data);
      EXPECT_EQ(code(), 0) << c.name;
      EXPECT_EQ(units(changing), c.text) << c.name;
      EXPECT_EQ(units(dataView), c.data) << c.name;
      EXPECT_EQ(fmsim::textUnits(data), c.data) << c.name;
      // Only SetStyle changes styles, giving units 1 and 2 face 256.
      if (std::string_view(c.name) == "SetStyle") {
        std::vector<CharStyle> styles = plain;
        styles[1].face = styles[2].face = 256;
        EXPECT_EQ(fmsim::textStyles(changing), styles);
      }
      // In every case the data's styles stay default, one per unit of what it holds.
      EXPECT_EQ(fmsim::textStyles(data), std::vector<CharStyle>(c.data.size(), CharStyle{})) << c.name;
      for (const FmxText* t : {otherText, storedView}) {
        EXPECT_EQ(units(t), original) << c.name << " changed another text";
        EXPECT_EQ(fmsim::textStyles(t), plain) << c.name << " changed another text's styles";
      }
      EXPECT_EQ(fmsim::textUnits(stored), original) << c.name;

      // The second value replaced through its data: the texts keep what they had.
      FM_Data_SetAsText(stored, other, FM_Data_GetLocale(stored, &fresh()), kFmxTypeText, &fresh());
      // storedView follows stored and now shows "xyz", while the texts it shared with keep their
      // units.
      EXPECT_EQ(units(storedView), tail);
      EXPECT_EQ(units(otherText), original) << c.name;
      EXPECT_EQ(units(changing), c.text) << c.name;
      EXPECT_EQ(units(dataView), c.data) << c.name;
      EXPECT_EQ(code(), 0);

      for (FmxText* t : {source, appended}) FM_Text_Delete(t, &fresh());
      for (FmxData* d : {data, stored}) FM_Data_Delete(d, &fresh());
    }
  }
  // other and bold serve every case, so they are deleted once after the loop.
  FM_Text_Delete(other, &fresh());
  FM_CharacterStyle_Delete(bold, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

// The units a copy shares stay with it on any thread: texts read, copied, changed and dropped on several
// threads while another keeps storing new texts into the value they came from and changing the text the
// value held before, each read the whole text they were made from (the sanitizer builds watch the counts
// and the memory, and that units are changed in place only after every other holder's reads).
TEST_F(ValuesTest, SharedTextUnitsAreSafeAcrossThreads) {
  // Builds 1,000 copies of one unit.
  const auto textOf = [](char16_t fill) { return std::u16string(1000, fill); };
  FmxData* data = fmsim::makeTextData(textOf(u'a'));
  std::vector<std::thread> threads;
  // The writer stores a new 1,000-unit text each pass, alternating 'b' and 'a'. It then appends
  // one unit of the previous text to itself and deletes it, so units the value held a moment ago
  // are changed while readers may still hold them.
  threads.emplace_back([data, &textOf] {
    HostErrorRecord err{1, 0};
    FmxText* last = nullptr;
    for (int n = 0; n < 1000; ++n) {
      const std::u16string units = textOf(n % 2 == 0 ? u'b' : u'a');
      FmxText* made = FM_Text_Constructor1(&err);
      FM_Text_AssignUnicodeWithLength(made, reinterpret_cast<const uint16_t*>(units.data()),
                                      static_cast<uint32_t>(units.size()), &err);
      FM_Data_SetAsText(data, made, FM_Data_GetLocale(data, &err), kFmxTypeText, &err);
      if (last != nullptr) {
        // The units the value held until now, perhaps still read on another thread: appended to in
        // place once the others have let go of them, copied first while they have not.
        FM_Text_AppendText(last, last, 0, 1, &err);
        // 1,000 units plus the one appended.
        EXPECT_EQ(FM_Text_GetSize(last, &err), 1001u);
        FM_Text_Delete(last, &err);
      }
      last = made;
    }
    FM_Text_Delete(last, &err);
    EXPECT_EQ(err.code, 0);
  });
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([data, &textOf] {
      for (int n = 0; n < 1000; ++n) {
        HostErrorRecord err{1, 0};
        const std::u16string taken = fmsim::textUnits(data);
        // A copy of the value's text, taken under the data's lock, then changed on this thread only.
        FmxText* copy = FM_Text_Constructor1(&err);
        // The copy shares the value's units until the append below changes it on this thread.
        FM_Text_AppendText(copy, FM_Data_GetAsText(data, &err), 0, 0xFFFFFFFFu, &err);
        const uint32_t size = FM_Text_GetSize(copy, &err);
        std::u16string copied(size, u'\0');
        FM_Text_GetUnicode(copy, reinterpret_cast<uint16_t*>(copied.data()), 0, size, &err);
        FM_Text_AppendText(copy, copy, 0, 1, &err);
        FM_Text_Delete(copy, &err);
        EXPECT_EQ(err.code, 0);
        // Both the snapshot and the copy must be 1,000 units of a single fill, 'a' or 'b'. A
        // half-stored value or the writer's appended unit would break this.
        for (const std::u16string* units : {&taken, static_cast<const std::u16string*>(&copied)}) {
          ASSERT_EQ(units->size(), 1000u);
          const char16_t fill = (*units)[0];
          EXPECT_TRUE(fill == u'a' || fill == u'b');
          EXPECT_EQ(*units, textOf(fill));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  fmsim::deleteData(data);
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

TEST_F(ValuesTest, VectorElementsAreReadOnlyAndIndexChecked) {
  FmxDataVect* vector = fmsim::makeDataVect({fmsim::makeTextDataUtf8("x"), fmsim::makeNumberData("2")});
  // Elements made for the vector are not counted as live Data.
  EXPECT_EQ(fmsim::liveCount(fmsim::ObjectKind::Data), 0) << "elements belong to the vector";
  EXPECT_EQ(FM_DataVect_Size(vector, &fresh()), 2u);
  const FmxData* second = FM_DataVect_At(vector, 1, &fresh());
  EXPECT_EQ(fmsim::displayText(second), "2");
  // Index 2 equals the size, so the call returns null and fails.
  EXPECT_EQ(FM_DataVect_At(vector, 2, &fresh()), nullptr);
  EXPECT_EQ(code(), kHostErrorFailure);
  // An element is not deletable; the call fails and is collected as misuse.
  FM_Data_Delete(const_cast<FmxData*>(second), &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  // deleteDataVect returns true, and the elements go with the vector, leaving nothing alive.
  EXPECT_TRUE(fmsim::deleteDataVect(vector));
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
  EXPECT_EQ(takeMisuse(), std::vector<std::string>{"FM_Data_Delete: not deletable"});
}

}  // namespace
