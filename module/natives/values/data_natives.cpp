// The natives of com.kelvo.xplug.types.FMData: read a data value as text, number, date-time, text view
// or container copy, and write text, date-times and container contents into it. Each runs behind the
// native edge; host failures reach Java as exceptions.
#include <jni.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fmx/fmx_calls.h"
#include "log/plugin_log.h"
#include "natives/jni_declarations.h"
#include "natives/values/call_scoped_objects.h"
#include "natives/values/host_objects.h"
#include "natives/values/java_arguments.h"
#include "natives/values/native_edge.h"

using namespace xplug;

namespace {

FmxData* dataOf(jlong handle) {
  return fromObjectHandle<FmxData>(handle);
}

constexpr int64_t kSecondsPerDay = 86400;
// Texts shorter than this are read into a buffer on the stack.
constexpr std::size_t kInlineTextUnits = 128;

// Java hands a number over as a whole part and a fraction's digits with their scale (value = whole +
// fraction / 10^scale); a number whose digits fit 64 bits comes as the fraction alone, with a scale that
// may be negative. A part beyond 64 bits comes as base-10^18 chunks, most significant first, each with
// the number's sign. The host has no way to read a decimal text into a number without a locale, so the
// number is built with its own arithmetic: exactly, since every step is a whole number or a division by
// a power of ten kept to enough digits, and no step holds more digits than the number has on either
// side of the point.
constexpr int64_t kChunkBase = 1'000'000'000'000'000'000;
constexpr int32_t kChunkDigits = 18;
// Either part of a number up to 10^400 (401 whole digits) with up to 400 digits after the point.
constexpr size_t kMaxChunks = (401 + kChunkDigits - 1) / kChunkDigits;

using Chunks = std::span<const int64_t>;

int64_t powerOfTen(int32_t exponent) {
  int64_t power = 1;
  for (int32_t i = 0; i < exponent; ++i) power *= 10;
  return power;
}

// The number being built, and (made only when arithmetic is needed, as whole numbers need none) an
// operand and a second number that takes turns with it as the result, since the host's arithmetic writes
// into a number other than its operands.
class NumberBuilder {
 public:
  NumberBuilder(Chunks chunks, int32_t precision) : precision_(precision), value_(makeNumber(chunks[0])) {
    for (int64_t chunk : chunks.subspan(1)) {
      multiplyBy(kChunkBase);
      add(chunk);
    }
  }

  void multiplyBy(int64_t factor) { apply(FM_FixPt_Multiply, operand(factor)); }
  void add(int64_t amount) { apply(FM_FixPt_Add, operand(amount)); }
  void add(const FmxFixPt* other) { apply(FM_FixPt_Add, other); }

  void divideBy(int64_t divisor) {
    // Never by zero; a refusal here would leave the number wrong, so it is raised like a host failure.
    hostCallRefusable(FM_FixPt_Divide, value_.get(), operand(divisor), next());
    std::swap(value_, *next_);
  }

  // value * 10^-scale, in steps of at most 18 digits.
  void shiftPoint(int32_t scale) {
    for (int32_t left = scale; left > 0; left -= kChunkDigits)
      divideBy(powerOfTen(std::min(left, kChunkDigits)));
    for (int32_t left = -scale; left > 0; left -= kChunkDigits)
      multiplyBy(powerOfTen(std::min(left, kChunkDigits)));
  }

  const FmxFixPt* get() const { return value_.get(); }

  void deleteNow() {
    value_.deleteNow();
    if (next_) next_->deleteNow();
    if (operand_) operand_->deleteNow();
  }

 private:
  // A number made with its value where the host's constructor takes it (32 bits), else assigned after.
  TemporaryFixPt makeNumber(int64_t value) {
    if (value >= INT32_MIN && value <= INT32_MAX)
      return makeTemporaryFixPt(static_cast<int32_t>(value), precision_);
    TemporaryFixPt number = makeTemporaryFixPt(precision_);
    hostCall(FM_FixPt_AssignInt64, number.get(), value);
    return number;
  }
  // value := value <operation> other, through the second number.
  // (The operation's type is the host's, calling convention included.)
  void apply(decltype(&FM_FixPt_Add) operation, const FmxFixPt* other) {
    hostCall(operation, value_.get(), other, next());
    std::swap(value_, *next_);
  }
  FmxFixPt* operand(int64_t value) {
    if (!operand_) {
      operand_.emplace(makeNumber(value));
    } else {
      hostCall(FM_FixPt_AssignInt64, operand_->get(), value);
    }
    return operand_->get();
  }
  FmxFixPt* next() {
    if (!next_) next_.emplace(makeTemporaryFixPt(precision_));
    return next_->get();
  }

  int32_t precision_;
  TemporaryFixPt value_;
  std::optional<TemporaryFixPt> next_;
  std::optional<TemporaryFixPt> operand_;
};

// A day's year, month and day as the host's numbers, for its normalising date setter. Out-of-range fields
// are not tested: the setter carries them over. A day the host refuses (outside its calendar) fails the
// call with the host's code before anything is written into the value.
class CalendarDay {
 public:
  CalendarDay(jint year, jint month, jint day)
      : year_(makeTemporaryFixPt()), month_(makeTemporaryFixPt()), day_(makeTemporaryFixPt()) {
    hostCall(FM_FixPt_AssignInt, year_.get(), static_cast<int32_t>(year));
    hostCall(FM_FixPt_AssignInt, month_.get(), static_cast<int32_t>(month));
    hostCall(FM_FixPt_AssignInt, day_.get(), static_cast<int32_t>(day));
  }

  void setOn(FmxDateTime* moment) const {
    hostCallRefusable(FM_DateTime_SetNormalizedDate2, moment, year_.get(), month_.get(), day_.get());
  }

  void deleteNow() {
    year_.deleteNow();
    month_.deleteNow();
    day_.deleteNow();
  }

 private:
  TemporaryFixPt year_;
  TemporaryFixPt month_;
  TemporaryFixPt day_;
};

void checkNumberShape(Chunks whole, Chunks fraction, int32_t scale, int32_t nativeType) {
  if (scale < -kMaxFixPtPrecision || scale > kMaxFixPtPrecision || whole.size() > kMaxChunks ||
      fraction.empty() || fraction.size() > kMaxChunks ||
      (nativeType != kFmxTypeNumber && nativeType != kFmxTypeBoolean)) {
    throw JavaRangeError(JavaRangeError::Kind::other, "The number lies outside what FileMaker takes");
  }
}

void setNumber(FmxData* data, Chunks whole, Chunks fraction, int32_t scale, int32_t nativeType) {
  checkNumberShape(whole, fraction, scale, nativeType);
  const int32_t precision = std::max(scale, kDefaultFixPtPrecision);
  NumberBuilder number(fraction, precision);
  number.shiftPoint(scale);
  std::optional<NumberBuilder> wholePart;
  if (!whole.empty()) {
    wholePart.emplace(whole, precision);
    wholePart->add(number.get());
  }
  hostCall(FM_Data_SetAsNumber, data, wholePart ? wholePart->get() : number.get(), nativeType);
  if (wholePart) wholePart->deleteNow();
  number.deleteNow();
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_types_FMData__1createEmptyData(JNIEnv* env, jobject self) {
  return nativeEdge(env, [&] { return toObjectHandle(createDataForJava(env, self)); });
}

JNIEXPORT jint JNICALL Java_com_kelvo_xplug_types_FMData__1getNativeType(JNIEnv* env, jobject, jlong data) {
  return nativeEdge(env, [&] { return static_cast<jint>(hostCall(FM_Data_GetNativeType, dataOf(data))); });
}

JNIEXPORT jboolean JNICALL Java_com_kelvo_xplug_types_FMData__1isEmpty(JNIEnv* env, jobject, jlong data) {
  return nativeEdge(env, [&] { return hostCall(FM_Data_IsEmpty, dataOf(data)) ? JNI_TRUE : JNI_FALSE; });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_FMData__1setStringData(JNIEnv* env, jobject, jlong data,
                                                                         jstring string) {
  nativeEdge(env, [&] {
    // The string's units are let go as soon as the host has its own copy, before the value is set: their
    // buffer is then free for the next native.
    TemporaryText text = [&] {
      JavaStringUnits units(env, string);
      TemporaryText made = makeTemporaryText();
      hostCall(FM_Text_AssignUnicode, made.get(), reinterpret_cast<const uint16_t*>(units.data()));
      return made;
    }();
    // The text is read in the locale the value already carries, whatever the machine's locale.
    const FmxLocale* locale = hostCall(FM_Data_GetLocale, dataOf(data));
    hostCallRefusable(FM_Data_SetAsText, dataOf(data), text.get(), locale,
                      static_cast<int32_t>(kFmxTypeText));
    text.deleteNow();
  });
}

JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_types_FMData__1getStringData(JNIEnv* env, jobject,
                                                                            jlong data) {
  return nativeEdge(env, [&]() -> jstring {
    const FmxText* text = hostCall(FM_Data_GetAsText, dataOf(data));
    uint32_t size = hostCall(FM_Text_GetSize, text);
    // Short texts, most of what functions read, are copied through the stack; longer ones through the
    // heap. Running out of room there fails the read (OutOfMemoryError in Java): no text stands in for
    // the value.
    std::array<uint16_t, kInlineTextUnits> inlineUnits;
    std::optional<ScratchElements<uint16_t>> heapUnits;
    uint16_t* units = inlineUnits.data();
    if (size >= inlineUnits.size()) {
      try {
        if (size > static_cast<uint32_t>(INT32_MAX)) throw std::bad_alloc();
        // The host writes every unit: the memory is not zeroed first.
        units = heapUnits.emplace(size).get();
      } catch (const std::bad_alloc&) {
        logMessage("Out of memory trying to get text data from FileMaker of size %u\n", size);
        throw;
      }
    }
    hostCall(FM_Text_GetUnicode, text, units, uint32_t{0}, size);
    // Exactly `size` units: a U+0000 inside the text stays in the string.
    jstring result = env->NewString(reinterpret_cast<const jchar*>(units), static_cast<jsize>(size));
    throwIfJavaExceptionPending(env);
    return result;
  });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_types_FMData__1getLongData(JNIEnv* env, jobject, jlong data) {
  return nativeEdge(env, [&] {
    const FmxFixPt* number = hostCall(FM_Data_GetAsNumber, dataOf(data));
    return static_cast<jlong>(hostCall(FM_FixPt_AsLong, number));
  });
}

JNIEXPORT jdouble JNICALL Java_com_kelvo_xplug_types_FMData__1getDoubleData(JNIEnv* env, jobject,
                                                                            jlong data) {
  return nativeEdge(env, [&] {
    const FmxFixPt* number = hostCall(FM_Data_GetAsNumber, dataOf(data));
    return static_cast<jdouble>(hostCall(FM_FixPt_AsFloat, number));
  });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_FMData__1setNumberValue(JNIEnv* env, jobject, jlong data,
                                                                          jlong coefficient, jint scale,
                                                                          jint nativeType) {
  nativeEdge(env, [&] {
    const int64_t digits = coefficient;
    setNumber(dataOf(data), Chunks(), Chunks(&digits, 1), scale, nativeType);
  });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_FMData__1setLargeNumberValue(JNIEnv* env, jobject,
                                                                               jlong data, jlongArray whole,
                                                                               jlongArray fraction,
                                                                               jint scale) {
  nativeEdge(env, [&] {
    std::vector<int64_t> wholeChunks = javaLongArrayElements(env, whole);
    std::vector<int64_t> fractionChunks = javaLongArrayElements(env, fraction);
    setNumber(dataOf(data), wholeChunks, fractionChunks, scale, kFmxTypeNumber);
  });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_FMData__1setDayValue(JNIEnv* env, jobject, jlong data,
                                                                       jint year, jint month, jint day) {
  nativeEdge(env, [&] {
    TemporaryDateTime date = makeTemporaryDateTime();
    CalendarDay calendarDay(year, month, day);
    calendarDay.setOn(date.get());
    hostCall(FM_Data_SetAsDate, dataOf(data), date.get(), static_cast<int32_t>(kFmxTypeDate));
    calendarDay.deleteNow();
    date.deleteNow();
  });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_FMData__1setDateValue(JNIEnv* env, jobject, jlong data,
                                                                        jint year, jint month, jint day,
                                                                        jint hour, jint minute, jint second) {
  nativeEdge(env, [&] {
    TemporaryDateTime timeStamp = makeTemporaryDateTime();
    CalendarDay calendarDay(year, month, day);
    calendarDay.setOn(timeStamp.get());
    hostCallRefusable(FM_DateTime_SetNormalizedTime1, timeStamp.get(), static_cast<int64_t>(hour),
                      static_cast<int32_t>(minute), static_cast<int32_t>(second), int32_t{0});
    hostCall(FM_Data_SetAsTimeStamp, dataOf(data), timeStamp.get(), static_cast<int32_t>(kFmxTypeTimeStamp));
    calendarDay.deleteNow();
    timeStamp.deleteNow();
  });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_types_FMData__1getDateValue(JNIEnv* env, jobject, jlong data) {
  return nativeEdge(env, [&] {
    TemporaryFixPt seconds = makeTemporaryFixPt();
    const FmxDateTime* timeStamp = hostCall(FM_Data_GetAsTimeStamp, dataOf(data));
    hostCall(FM_DateTime_GetSecondsSinceEpoch, timeStamp, seconds.get());
    auto result = static_cast<jlong>(hostCall(FM_FixPt_AsLong, seconds.get()));
    seconds.deleteNow();
    return result;
  });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_types_FMData__1getDateTimeValue(JNIEnv* env, jobject,
                                                                             jlong data) {
  return nativeEdge(env, [&]() -> jlong {
    if (hostCall(FM_Data_IsEmpty, dataOf(data))) return 0;
    TemporaryFixPt seconds = makeTemporaryFixPt();
    const FmxDateTime* days = hostCall(FM_Data_GetAsTimeStamp, dataOf(data));
    int32_t dayNumber = hostCall(FM_DateTime_GetDaysSinceEpoch, days);
    const FmxDateTime* time = hostCall(FM_Data_GetAsTimeStamp, dataOf(data));
    hostCall(FM_DateTime_GetSecsSinceMidnight, time, seconds.get());
    int32_t secondsOfDay = hostCall(FM_FixPt_AsLong, seconds.get());
    seconds.deleteNow();
    return static_cast<jlong>(dayNumber) * kSecondsPerDay + static_cast<jlong>(secondsOfDay);
  });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_FMData__1setTimeValue(JNIEnv* env, jobject, jlong data,
                                                                        jlong seconds) {
  nativeEdge(env, [&] {
    TemporaryFixPt secondsNumber = makeTemporaryFixPt();
    // The host's number takes 32 bits; the low half of the Java long is what it stores.
    hostCall(FM_FixPt_AssignInt, secondsNumber.get(), static_cast<int32_t>(static_cast<uint32_t>(seconds)));
    TemporaryDateTime time = makeTemporaryDateTime();
    hostCall(FM_DateTime_SetSecsSinceMidnight, time.get(), secondsNumber.get());
    hostCall(FM_Data_SetAsTime, dataOf(data), time.get(), static_cast<int32_t>(kFmxTypeTime));
    time.deleteNow();
    secondsNumber.deleteNow();
  });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_types_FMData__1getTimeValue(JNIEnv* env, jobject, jlong data) {
  return nativeEdge(env, [&] {
    const FmxDateTime* date = hostCall(FM_Data_GetAsDate, dataOf(data));
    TemporaryFixPt seconds = makeTemporaryFixPt();
    hostCall(FM_DateTime_GetSecsSinceMidnight, date, seconds.get());
    auto result = static_cast<jlong>(hostCall(FM_FixPt_AsLong, seconds.get()));
    seconds.deleteNow();
    return result;
  });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_types_FMData__1getFMText(JNIEnv* env, jobject, jlong data) {
  // The value's own text: the value owns it, so it is not recorded for deletion.
  return nativeEdge(env, [&] { return toObjectHandle(hostCall(FM_Data_GetAsText, dataOf(data))); });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_types_FMData__1getFMBinary(JNIEnv* env, jobject, jlong data) {
  return nativeEdge(env, [&] {
    const FmxBinaryData* contents = hostCall(FM_Data_GetBinaryData, dataOf(data));
    return toObjectHandle(createBinaryCopyForJava(env, contents));
  });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_FMData__1setFMBinary(JNIEnv* env, jobject, jlong data,
                                                                       jlong binary) {
  nativeEdge(env, [&] {
    hostCall(FM_Data_SetBinaryData, dataOf(data), fromObjectHandle<FmxBinaryData>(binary), true);
  });
}

}  // extern "C"
