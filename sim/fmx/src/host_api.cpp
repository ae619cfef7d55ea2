// The host's C++ API (fmsim/values.h, fmsim/calculation.h): the same objects as the FM_ operations, made
// and read under the host lock but without tracing or faults.
#include <new>

#include "calc/engine.h"
#include "fmsim/calculation.h"
#include "fmsim/values.h"
#include "objects.h"

namespace fmsim {
namespace {

// The caller name given to every lookup in this file, so reports about a bad handle passed to the
// host API name it rather than an FM_ operation.
constexpr std::string_view kHostCaller = "fmsim host";

template <class Handle>
Handle* handleOf(HostObject* object) {
  // A handle is the object's own address, which is what the lookups search by.
  return reinterpret_cast<Handle*>(object);
}

// Makes a new data value holding `value`; null when memory runs out.
FmxData* dataWith(Value value) {
  // Creation can throw bad_alloc; the lock is released while unwinding, before null is returned.
  try {
    ObjectsLock lock;
    auto* data = createLocked<DataObject>();
    setValueLocked(data, std::move(value));
    return handleOf<FmxData>(data);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A copy of the value of a live data value; an empty value for anything else.
Value valueOf(const FmxData* data) {
  ObjectsLock lock;
  // A null, dead or wrong-kind handle gives an empty Value; a live one's value is returned by
  // copy, so it stays usable after the lock is released.
  auto* d = findAsLocked<DataObject>(data, Access::Read, kHostCaller);
  return d ? d->value : Value();
}

// Builds a moment from a calendar date and time of day; null when the date has no day number or
// the sum falls outside the days the host keeps.
std::optional<int64_t> momentOf(int32_t year, int32_t month, int32_t day, int64_t hour, int32_t minute,
                                int32_t second) {
  auto dayNumber = normalizedDay(Decimal::fromInt(year), Decimal::fromInt(month), Decimal::fromInt(day));
  // Hour is bounded before it is multiplied, so an extreme int64 hour cannot overflow the product
  // below.
  constexpr int64_t kHourLimit = 1000000000;
  if (!dayNumber || hour > kHourLimit || hour < -kHourLimit) return std::nullopt;
  int64_t micros = *dayNumber * kMicrosPerDay + ((hour * 60 + minute) * 60 + second) * kMicrosPerSecond;
  // Minute and second are not range-checked, so minute 90 simply carries into the next hour; only
  // the final total is checked, from day 0 up to the end of kLastDay.
  if (micros < 0 || micros >= (kLastDay + 1) * kMicrosPerDay) return std::nullopt;
  return micros;
}

template <class Object, class Handle>
bool deleteObject(Handle* handle) {
  // False whenever the lookup refuses the handle for deletion, so nothing is destroyed then.
  ObjectsLock lock;
  auto* object = findAsLocked<Object>(handle, Access::Delete, kHostCaller);
  if (object == nullptr) return false;
  destroyLocked(object);
  return true;
}

}  // namespace

uint32_t fourCharCode(std::string_view code) {
  uint32_t value = 0;
  // Packs the first four bytes with the first in the highest byte; shorter codes are padded with
  // zero low bytes and extra characters are ignored. For example, "ab" gives 0x61620000.
  for (size_t i = 0; i < 4; ++i) value = value << 8 | (i < code.size() ? static_cast<uint8_t>(code[i]) : 0u);
  return value;
}

FmxData* makeEmptyData() {
  return dataWith(Value());
}

FmxData* makeTextData(std::u16string_view units, const std::vector<CharStyle>& styles) {
  // Styles are either absent or exactly one per UTF-16 code unit; any other count makes no object.
  if (!styles.empty() && styles.size() != units.size()) return nullptr;
  StyledText text;
  text.units = SharedUnits(units);
  text.styles = styles;
  return dataWith(Value::ofText(std::move(text)));
}

FmxData* makeTextDataUtf8(std::string_view utf8) {
  // Invalid UTF-8 does not fail here; it becomes U+FFFD characters through utf8ToUtf16.
  return makeTextData(utf8ToUtf16(utf8));
}

FmxData* makeNumberData(std::string_view decimal) {
  auto number = Decimal::parse(decimal);
  // Text that does not parse as a decimal creates no object and gives null.
  return number ? dataWith(Value::ofNumber(*number)) : nullptr;
}

FmxData* makeBooleanData(bool value) {
  return dataWith(Value::ofBoolean(value));
}

FmxData* makeDateData(int32_t year, int32_t month, int32_t day) {
  auto micros = momentOf(year, month, day, 0, 0, 0);
  // A date is stored as the moment of that day's midnight.
  return micros ? dataWith(Value::ofMoment(kFmxTypeDate, *micros)) : nullptr;
}

FmxData* makeTimeData(int64_t hour, int32_t minute, int32_t second) {
  constexpr int64_t kHourLimit = 1000000000;
  // Unlike timestamps, a time has no day range: negative times and times past 24 hours are kept,
  // and only the hour is bounded against overflow.
  if (hour > kHourLimit || hour < -kHourLimit) return nullptr;
  return dataWith(Value::ofMoment(kFmxTypeTime, ((hour * 60 + minute) * 60 + second) * kMicrosPerSecond));
}

FmxData* makeTimeStampData(int32_t year, int32_t month, int32_t day, int64_t hour, int32_t minute,
                           int32_t second) {
  auto micros = momentOf(year, month, day, hour, minute, second);
  return micros ? dataWith(Value::ofMoment(kFmxTypeTimeStamp, *micros)) : nullptr;
}

FmxData* makeContainerData(const std::vector<Stream>& streams) {
  return dataWith(Value::ofStreams(streams));
}

bool deleteData(FmxData* data) {
  return deleteObject<DataObject>(data);
}

int32_t nativeType(const FmxData* data) {
  return valueOf(data).type;
}
bool isEmpty(const FmxData* data) {
  return isEmpty(valueOf(data));
}
std::u16string textUnits(const FmxData* data) {
  return std::u16string(asText(valueOf(data)).units.view());
}
std::vector<CharStyle> textStyles(const FmxData* data) {
  return asText(valueOf(data)).allStyles();
}
std::string displayText(const FmxData* data) {
  return utf16ToUtf8(displayUnits(valueOf(data)));
}
std::vector<Stream> containerStreams(const FmxData* data) {
  return asStreams(valueOf(data));
}

std::string numberText(const FmxData* data) {
  auto number = asNumber(valueOf(data));
  // A value that cannot be read as a number gives an empty string.
  return number ? number->toString() : std::string();
}

FmxText* makeText(std::u16string_view units) {
  try {
    ObjectsLock lock;
    auto* text = createLocked<TextObject>();
    text->ownText().assign(std::u16string(units));
    return handleOf<FmxText>(text);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::u16string textUnits(const FmxText* text) {
  ObjectsLock lock;
  auto* t = findAsLocked<TextObject>(text, Access::Read, kHostCaller);
  return t ? std::u16string(t->text().units.view()) : std::u16string();
}

std::vector<CharStyle> textStyles(const FmxText* text) {
  ObjectsLock lock;
  auto* t = findAsLocked<TextObject>(text, Access::Read, kHostCaller);
  return t ? t->text().allStyles() : std::vector<CharStyle>();
}

bool deleteText(FmxText* text) {
  return deleteObject<TextObject>(text);
}

std::optional<CharStyle> characterStyle(const FmxCharacterStyle* style) {
  ObjectsLock lock;
  auto* s = findAsLocked<StyleObject>(style, Access::Read, kHostCaller);
  return s ? std::optional<CharStyle>(s->style) : std::nullopt;
}

FmxDataVect* makeDataVect(const std::vector<FmxData*>& values) {
  try {
    ObjectsLock lock;
    auto* vector = createLocked<DataVectObject>();
    // Each given data value is consumed: its value is copied into a new element owned by the
    // vector, and then the given object is destroyed.
    for (FmxData* given : values) {
      auto* item = createLocked<DataObject>(vector);
      // The element is added before the source is looked up, so the vector always has one element
      // per given handle; a null or dead handle leaves its element empty.
      vector->items.push_back(item);
      auto* source = given ? findAsLocked<DataObject>(given, Access::Delete, kHostCaller) : nullptr;
      if (source != nullptr) {
        setValueLocked(item, source->value);
        destroyLocked(source);
      }
    }
    return handleOf<FmxDataVect>(vector);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool deleteDataVect(FmxDataVect* vector) {
  return deleteObject<DataVectObject>(vector);
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // The output never has more code units than the input has bytes, since a four-byte sequence
  // yields only two units.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto byte = static_cast<uint8_t>(utf8[i]);
    uint32_t code = 0xFFFD;
    // The length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives 2,
    // 1110xxxx gives 3 and 11110xxx gives 4. A continuation byte or 0xF8 and above gives 0.
    size_t length = byte < 0x80           ? 1
                    : (byte >> 5) == 0x6  ? 2
                    : (byte >> 4) == 0xE  ? 3
                    : (byte >> 3) == 0x1E ? 4
                                          : 0;
    // A bad lead byte or a truncated sequence yields one U+FFFD and skips just that byte, so
    // decoding resynchronises at the next byte.
    if (length == 0 || i + length > utf8.size()) {
      ++i;
    } else {
      // 0x7F >> length keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07
      // for 4.
      code = length == 1 ? byte : byte & (0x7F >> length);
      bool valid = true;
      for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<uint8_t>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        code = code << 6 | (next & 0x3F);
      }
      static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong encodings, out-of-range values and encoded surrogates. For example, C0 80
      // decodes to 0, which is below the smallest two-byte value 0x80.
      if (!valid || code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
        ++i;
      } else {
        i += length;
      }
    }
    // U+1F600 becomes 0xF600 after the subtraction, which gives the pair 0xD800+0x3D = 0xD83D and
    // 0xDC00+0x200 = 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t code = units[i];
    // A high surrogate counts only when a low surrogate follows it; the pair then makes one code
    // point and both units are consumed.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// ---- Calculation side

std::string calcErrorMessage(int16_t code) {
  switch (code) {
    case kCalcOk:
      return "";
    case kCalcFieldMissing:
      return "Field is missing";
    case kCalcGeneric:
      return "Generic calculation error";
    case kCalcTooFewParameters:
      return "Too few parameters in this function";
    case kCalcTooManyParameters:
      return "Too many parameters in this function";
    case kCalcOperandExpected:
      return "Number, text constant, field name or \"(\" expected";
    case kCalcUnterminatedComment:
      return "Comment is not terminated with \"*/\"";
    case kCalcUnterminatedText:
      return "Text constant must end with a quotation mark";
    case kCalcUnbalancedParenthesis:
      return "Unbalanced parenthesis";
    case kCalcOperatorMissing:
      return "Operator missing, function not found or \"(\" not expected";
    default:
      // Any other code, including one a plug-in function returned, is reported by its number.
      return "Plug-in function failed with error " + std::to_string(code);
  }
}

namespace {

// The environment to evaluate in: the given one when it is alive, or a fresh one filled with the host's
// current context when none is given. Deletes what it made.
class EvaluationEnvironment {
 public:
  explicit EvaluationEnvironment(const FmxExprEnv* given) : env_(given) {
    // With no environment given, one is made here and filled with the current host context through
    // the same callback plug-ins call.
    if (given == nullptr) {
      own_ = makeExprEnv();
      if (own_ != nullptr) fmsimCurrentEnvironment(own_);
      env_ = own_;
      return;
    }
    ObjectsLock lock;
    // Liveness is checked only now; the lock is released again before evaluation begins.
    if (findAsLocked<ExprEnvObject>(given, Access::Read, kHostCaller) == nullptr) env_ = nullptr;
  }
  EvaluationEnvironment(const EvaluationEnvironment&) = delete;
  EvaluationEnvironment& operator=(const EvaluationEnvironment&) = delete;
  ~EvaluationEnvironment() {
    // Only an environment this object made is deleted; a given one belongs to the caller.
    if (own_ != nullptr) deleteExprEnv(own_);
  }
  const FmxExprEnv* get() const { return env_; }

 private:
  const FmxExprEnv* env_;
  FmxExprEnv* own_ = nullptr;
};

}  // namespace

int16_t evaluateInto(std::u16string_view expression, const FmxExprEnv* env, FmxData* result) {
  try {
    EvaluationEnvironment environment(env);
    if (environment.get() == nullptr) return kCalcGeneric;
    EvalOutcome outcome = evaluateExpression(expression, environment.get());
    if (outcome.code != 0) return outcome.code;
    // The object lock is taken only after evaluation, and the result handle is checked then. A
    // result that cannot be written gives kCalcGeneric and the evaluated value is discarded.
    ObjectsLock lock;
    auto* d = findAsLocked<DataObject>(result, Access::Write, kHostCaller);
    if (d == nullptr) return kCalcGeneric;
    setValueLocked(d, std::move(outcome.value));
    return kCalcOk;
  } catch (const std::bad_alloc&) {
    return kCalcGeneric;
  }
}

EvaluationResult evaluate(std::string_view expression, const FmxExprEnv* env) {
  EvaluationResult result;
  try {
    EvaluationEnvironment environment(env);
    EvalOutcome outcome = environment.get() != nullptr
                              ? evaluateExpression(utf8ToUtf16(expression), environment.get())
                              : EvalOutcome{kCalcGeneric, Value(), {}, {}};
    result.code = outcome.code;
    // Text is filled only on success, while detail and refusals are passed on even when evaluation
    // fails.
    if (outcome.code == 0) result.text = utf16ToUtf8(displayUnits(outcome.value));
    result.detail = std::move(outcome.detail);
    result.refusals = std::move(outcome.refusals);
  } catch (const std::bad_alloc&) {
    result.code = kCalcGeneric;
    result.text.clear();
  }
  // Every nonzero code, including the one set after running out of memory, also gets its message.
  if (result.code != 0) result.message = calcErrorMessage(result.code);
  return result;
}

FmxExprEnv* makeExprEnv() {
  try {
    ObjectsLock lock;
    return handleOf<FmxExprEnv>(createLocked<ExprEnvObject>());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool deleteExprEnv(FmxExprEnv* env) {
  return deleteObject<ExprEnvObject>(env);
}

bool hasContext(const FmxExprEnv* env) {
  ObjectsLock lock;
  auto* e = findAsLocked<ExprEnvObject>(env, Access::Read, kHostCaller);
  // A dead handle counts as having no context.
  return e != nullptr && e->hasContext;
}

HostContext environmentContext(const FmxExprEnv* env) {
  ObjectsLock lock;
  auto* e = findAsLocked<ExprEnvObject>(env, Access::Read, kHostCaller);
  return e ? e->context : HostContext{};
}

extern "C" int16_t FMX_CALL fmsimCurrentEnvironment(FmxExprEnv* env) {
  try {
    // An armed failure code is returned before the environment is looked up, so the environment is
    // left unchanged.
    if (int16_t failure = currentEnvironmentFailure(); failure != 0) return failure;
    // The host context is copied before the object lock is taken.
    HostContext context = hostContext();
    ObjectsLock lock;
    auto* e = findAsLocked<ExprEnvObject>(env, Access::Write, "current-environment callback");
    if (e == nullptr) return kHostErrorFailure;
    e->context = std::move(context);
    e->hasContext = true;
    return 0;
  } catch (const std::bad_alloc&) {
    return kHostErrorOutOfMemory;
  }
}

}  // namespace fmsim
