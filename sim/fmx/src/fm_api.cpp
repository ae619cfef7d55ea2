// The exported FM_ operations. Each one goes through runOperation, which locks, checks and traces; the
// bodies here only work on live objects.
#include <cstring>
#include <initializer_list>

#include "calc/engine.h"
#include "fmx/fmx_calls.h"
#include "function_registry.h"
#include "gate.h"

namespace fmsim {
namespace {

// One operand as it appears in a trace line: its parameter name and the text already formatted for
// it.
struct Arg {
  const char* name;
  std::string text;
};

// Builds "name=text" pairs separated by ", " in the order given. For example {{"a","1"},{"b","2"}}
// gives "a=1, b=2", and an empty list gives an empty string. Every item appends at least '=', so
// out.empty() is false from the second item on, and the separator never precedes the first pair.
std::string join(std::initializer_list<Arg> args) {
  std::string out;
  for (const Arg& a : args) {
    if (!out.empty()) out += ", ";
    out += a.name;
    out += '=';
    out += a.text;
  }
  return out;
}

// Operand formatter for operations that take no operands: their trace line shows an empty operand
// list.
auto noOperands() {
  return [] { return std::string(); };
}

// The handle given to the caller is the object's own address, reinterpreted as the opaque handle
// type. Nothing is converted or copied.
template <class Handle>
Handle* handleOf(HostObject* object) {
  return reinterpret_cast<Handle*>(object);
}

// Copies exactly `count` 16-bit units into a fresh string. The memcpy is skipped for zero so that
// a null `units` with a count of zero never reaches memcpy, which must not be given a null pointer
// even for zero bytes.
std::u16string unitsOf(const uint16_t* units, size_t count) {
  std::u16string out(count, u'\0');
  if (count != 0) std::memcpy(out.data(), units, count * sizeof(uint16_t));
  return out;
}

// Returns `style` with only its red, green, blue and alpha replaced from `color`. `style` is taken
// by value, so font, face, size and every other field pass through unchanged.
CharStyle styleOf(const ColorObject& color, CharStyle style) {
  style.red = color.red;
  style.green = color.green;
  style.blue = color.blue;
  style.alpha = color.alpha;
  return style;
}

// Shared body of each FM_*_Delete here. The trace shows only the handle. The object is destroyed
// only when call.remove hands it back; a handle that yields no object of this type destroys
// nothing.
template <class Object, class Handle>
void deleteOperation(Op op, Handle* handle, HostErrorRecord* err) {
  runOperation<void>(
      op, err,
      [&] {
        return join({{"object", traceText(handle)}});
      },
      [&](Call& call) {
        if (auto* object = call.remove<Object>(handle)) destroyLocked(object);
      });
}

// Shared body of the parameterless constructors: creates a fresh Object and returns its address as
// the Handle type, with an empty operand list in the trace.
template <class Object, class Handle>
Handle* constructOperation(Op op, HostErrorRecord* err) {
  return runOperation<Handle*>(op, err, noOperands(),
                               [](Call&) { return handleOf<Handle>(createLocked<Object>()); });
}

// The four color setters differ only in the pointer-to-member passed as `channel`, which picks the
// 8-bit field this call overwrites.
void setChannel(Op op, FmxColor* color, uint8_t value, uint8_t ColorObject::*channel, HostErrorRecord* err) {
  runOperation<void>(
      op, err,
      [&] {
        return join({{"color", traceText(color)}, {"value", traceText(value)}});
      },
      [&](Call& call) {
        if (auto* c = call.write<ColorObject>(color)) c->*channel = value;
      });
}

// Used by the font, face and size setters. The int is cut to its low 16 bits, so -1 is stored as
// 65535 and 70000 as 4464.
void setStyleField(Op op, FmxCharacterStyle* style, int32_t value, uint16_t CharStyle::*field,
                   HostErrorRecord* err) {
  runOperation<void>(
      op, err,
      [&] {
        return join({{"style", traceText(style)}, {"value", traceText(value)}});
      },
      [&](Call& call) {
        // The host keeps 16 bits of what the caller's int carries.
        if (auto* s = call.write<StyleObject>(style)) s->style.*field = static_cast<uint16_t>(value);
      });
}

// Reads the field picked by `field` and returns 0 when the handle yields no style object. A field
// that really holds 0 looks the same to the caller.
uint16_t getStyleField(Op op, const FmxCharacterStyle* style, uint16_t CharStyle::*field,
                       HostErrorRecord* err) {
  return runOperation<uint16_t>(
      op, err,
      [&] {
        return join({{"style", traceText(style)}});
      },
      [&](Call& call) -> uint16_t {
        auto* s = call.read<StyleObject>(style);
        return s ? s->style.*field : uint16_t{0};
      });
}

template <class Handle>
const Handle* viewOperation(Op op, const FmxData* data, int bit, HostErrorRecord* err) {
  return runOperation<const Handle*>(
      op, err,
      [&] {
        return join({{"data", traceText(data)}});
      },
      [&](Call& call) -> const Handle* {
        auto* d = call.read<DataObject>(data);
        if (d == nullptr) return nullptr;
        // The view is registered under the lock before the caller can receive its handle.
        registerViewLocked(d, d->view(bit), bit);
        return handleOf<const Handle>(d->view(bit));
      });
}

// `nativeType` decides what is kept, not which setter called this. Date keeps only the start of
// the moment's day, Time only the offset within the day, and TimeStamp the whole moment. For a
// moment of one and a half days, Date stores exactly one day and Time stores half a day.
void setMoment(Op op, FmxData* data, const FmxDateTime* dateTime, int32_t nativeType, HostErrorRecord* err) {
  runOperation<void>(
      op, err,
      [&] {
        return join({{"data", traceText(data)},
                     {"dateTime", traceText(dateTime)},
                     {"nativeType", traceText(nativeType)}});
      },
      [&](Call& call) {
        auto* d = call.write<DataObject>(data);
        auto* t = call.read<DateTimeObject>(dateTime);
        // Both the data value and the date-time must resolve; otherwise nothing is written.
        if (d == nullptr || t == nullptr) return;
        switch (nativeType) {
          case kFmxTypeDate:
            setValueLocked(d,
                           Value::ofMoment(kFmxTypeDate, floorDiv(t->micros, kMicrosPerDay) * kMicrosPerDay));
            break;
          case kFmxTypeTime:
            setValueLocked(d, Value::ofMoment(kFmxTypeTime, floorMod(t->micros, kMicrosPerDay)));
            break;
          case kFmxTypeTimeStamp:
            setValueLocked(d, Value::ofMoment(kFmxTypeTimeStamp, t->micros));
            break;
          default:
            // FileMaker ignores a type it does not know here: no exception, the value stays.
            break;
        }
      });
}

// The host's two-operand arithmetic: the result keeps its own precision. An operation without an
// answer (a division by zero, a number past 10^400) leaves the result unchanged.
template <class Compute>
int16_t fixPtArithmetic(Op op, const FmxFixPt* number, const FmxFixPt* operand, FmxFixPt* result,
                        HostErrorRecord* err, Compute compute) {
  // Add, Multiply and Divide all run through here with the same three handles. Only Divide's int16
  // result reaches its caller.
  return runOperation<int16_t>(
      op, err,
      [&] {
        return join(
            {{"number", traceText(number)}, {"operand", traceText(operand)}, {"result", traceText(result)}});
      },
      [&](Call& call) -> int16_t {
        auto* a = call.read<FixPtObject>(number);
        auto* b = call.read<FixPtObject>(operand);
        auto* r = call.write<FixPtObject>(result);
        // A handle that yields no object leaves the result untouched and answers 0.
        if (a == nullptr || b == nullptr || r == nullptr) return 0;
        // The result's own precision is handed to `compute`. Only the division lambda uses it; sum
        // and product come back exact.
        std::optional<Decimal> answer = compute(a->value, b->value, r->precision);
        // Numbers stop at 10^400 here as in calculations; a larger answer is refused, not kept. Only the
        // division answers with a code; the others have no result to carry one.
        if (!answer || answer->beyondHostRange()) {
          // Divide reports a refusal through its return code and leaves the exception record
          // alone. Add and Multiply instead fail the call with kHostErrorFailure. In both cases
          // `r` keeps its old value.
          if (op == Op::FixPt_Divide) return kOperandRefused;
          call.fail(kHostErrorFailure);
          return 0;
        }
        r->set(*answer);
        return 0;
      });
}

// Moves a date-time to `micros`, refusing moments outside the host's calendar.
bool setMicros(DateTimeObject* t, int64_t micros) {
  // The calendar runs from microsecond 0 of day 0 through the last microsecond of day kLastDay;
  // the first microsecond of day kLastDay + 1 is refused. On false, `t` is left exactly as it was,
  // which is why the date and time setters can refuse without side effects.
  if (micros < 0 || micros >= (kLastDay + 1) * kMicrosPerDay) return false;
  t->micros = micros;
  return true;
}

}  // namespace
}  // namespace fmsim

using namespace fmsim;

// ---- Four-character codes

FMX_FUNCTION FmxQuadChar* FM_QuadChar_Constructor1(HostErrorRecord* err) {
  // An empty four-character code; its value is whatever QuadCharObject starts with.
  return constructOperation<QuadCharObject, FmxQuadChar>(Op::QuadChar_Constructor1, err);
}

FMX_FUNCTION FmxQuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, HostErrorRecord* err) {
  // The characters are traced as unsigned byte values, so a non-ASCII char shows as 0–255 rather
  // than as a negative number.
  return runOperation<FmxQuadChar*>(
      Op::QuadChar_Constructor2, err,
      [&] {
        return join({{"c0", traceText(static_cast<uint8_t>(c0))},
                     {"c1", traceText(static_cast<uint8_t>(c1))},
                     {"c2", traceText(static_cast<uint8_t>(c2))},
                     {"c3", traceText(static_cast<uint8_t>(c3))}});
      },
      [&](Call&) {
        auto* code = createLocked<QuadCharObject>();
        // c0 lands in the high byte and c3 in the low byte, so 'A','B','C','D' packs to
        // 0x41424344. Each char goes through uint8_t first; otherwise a negative char would
        // sign-extend and set every higher bit of the word.
        code->value = uint32_t{static_cast<uint8_t>(c0)} << 24 | uint32_t{static_cast<uint8_t>(c1)} << 16 |
                      uint32_t{static_cast<uint8_t>(c2)} << 8 | uint32_t{static_cast<uint8_t>(c3)};
        return handleOf<FmxQuadChar>(code);
      });
}

FMX_FUNCTION uint32_t FM_QuadChar_GetMacType(const FmxQuadChar* code, HostErrorRecord* err) {
  // Returns the packed 32-bit code. When the handle yields no object the answer is 0, the same as
  // a code of four zero bytes.
  return runOperation<uint32_t>(
      Op::QuadChar_GetMacType, err,
      [&] {
        return join({{"code", traceText(code)}});
      },
      [&](Call& call) -> uint32_t {
        auto* q = call.read<QuadCharObject>(code);
        return q ? q->value : 0u;
      });
}

// Overwrites the whole packed code at once; there is no per-character setter.
FMX_FUNCTION void FM_QuadChar_SetMacType(FmxQuadChar* code, uint32_t value, HostErrorRecord* err) {
  runOperation<void>(
      Op::QuadChar_SetMacType, err,
      [&] {
        return join({{"code", traceText(code)}, {"value", traceText(value)}});
      },
      [&](Call& call) {
        if (auto* q = call.write<QuadCharObject>(code)) q->value = value;
      });
}

FMX_FUNCTION void FM_QuadChar_Delete(FmxQuadChar* code, HostErrorRecord* err) {
  deleteOperation<QuadCharObject>(Op::QuadChar_Delete, code, err);
}

// ---- Fixed-point numbers

FMX_FUNCTION FmxFixPt* FM_FixPt_Constructor1(int32_t value, int32_t precision, HostErrorRecord* err) {
  // Builds a fixed-point number from a 32-bit integer with the given number of decimals.
  return runOperation<FmxFixPt*>(
      Op::FixPt_Constructor1, err,
      [&] {
        return join({{"value", traceText(value)}, {"precision", traceText(precision)}});
      },
      [&](Call& call) -> FmxFixPt* {
        // Precision runs from 0 to 400 inclusive, the same bound as Decimal::kMaxExponent. The
        // check comes before createLocked, so a refused call allocates nothing and returns null.
        if (precision < 0 || precision > 400) {
          call.fail(kHostErrorFailure);
          return nullptr;
        }
        auto* number = createLocked<FixPtObject>();
        number->precision = precision;
        // The precision is stored before the value, so `set` sees the number's final precision.
        number->set(Decimal::fromInt(value));
        return handleOf<FmxFixPt>(number);
      });
}

// Keeps the number's precision and replaces only its value.
FMX_FUNCTION void FM_FixPt_AssignInt(FmxFixPt* number, int32_t value, HostErrorRecord* err) {
  runOperation<void>(
      Op::FixPt_AssignInt, err,
      [&] {
        return join({{"number", traceText(number)}, {"value", traceText(value)}});
      },
      [&](Call& call) {
        if (auto* n = call.write<FixPtObject>(number)) n->set(Decimal::fromInt(value));
      });
}

// Same body as FM_FixPt_AssignInt; only the range of the input is wider.
FMX_FUNCTION void FM_FixPt_AssignInt64(FmxFixPt* number, int64_t value, HostErrorRecord* err) {
  runOperation<void>(
      Op::FixPt_AssignInt64, err,
      [&] {
        return join({{"number", traceText(number)}, {"value", traceText(value)}});
      },
      [&](Call& call) {
        if (auto* n = call.write<FixPtObject>(number)) n->set(Decimal::fromInt(value));
      });
}

// The sum is exact, so the only refusal is a sum past 10^400, which fails the call and leaves
// `result` as it was.
FMX_FUNCTION void FM_FixPt_Add(const FmxFixPt* number, const FmxFixPt* operand, FmxFixPt* result,
                               HostErrorRecord* err) {
  fixPtArithmetic(
      Op::FixPt_Add, number, operand, result, err,
      [](const Decimal& a, const Decimal& b, int32_t) -> std::optional<Decimal> { return a + b; });
}

// The product is exact; as with Add, a product past 10^400 fails the call and leaves `result`
// unchanged.
FMX_FUNCTION void FM_FixPt_Multiply(const FmxFixPt* number, const FmxFixPt* operand, FmxFixPt* result,
                                    HostErrorRecord* err) {
  fixPtArithmetic(
      Op::FixPt_Multiply, number, operand, result, err,
      [](const Decimal& a, const Decimal& b, int32_t) -> std::optional<Decimal> { return a * b; });
}

// The quotient is cut toward zero at the result's precision: 1/3 at precision 2 gives 0.33 and
// -2/3 gives -0.66. A zero operand yields no answer, so the call returns kOperandRefused.
FMX_FUNCTION int16_t FM_FixPt_Divide(const FmxFixPt* number, const FmxFixPt* operand, FmxFixPt* result,
                                     HostErrorRecord* err) {
  return fixPtArithmetic(
      Op::FixPt_Divide, number, operand, result, err,
      [](const Decimal& a, const Decimal& b, int32_t precision) { return Decimal::divide(a, b, precision); });
}

// The integer part is taken toward zero and wrapped to 32 bits: -1.9 gives -1, and 2147483648
// gives -2147483648. A missing object gives 0.
FMX_FUNCTION int32_t FM_FixPt_AsLong(const FmxFixPt* number, HostErrorRecord* err) {
  return runOperation<int32_t>(
      Op::FixPt_AsLong, err,
      [&] {
        return join({{"number", traceText(number)}});
      },
      [&](Call& call) -> int32_t {
        auto* n = call.read<FixPtObject>(number);
        return n ? n->value.toInt32Wrapped() : 0;
      });
}

// Nearest double to the exact decimal; large or long values lose digits here. A missing object
// gives 0.0.
FMX_FUNCTION double FM_FixPt_AsFloat(const FmxFixPt* number, HostErrorRecord* err) {
  return runOperation<double>(
      Op::FixPt_AsFloat, err,
      [&] {
        return join({{"number", traceText(number)}});
      },
      [&](Call& call) -> double {
        auto* n = call.read<FixPtObject>(number);
        return n ? n->value.toDouble() : 0.0;
      });
}

FMX_FUNCTION void FM_FixPt_Delete(FmxFixPt* number, HostErrorRecord* err) {
  deleteOperation<FixPtObject>(Op::FixPt_Delete, number, err);
}

// ---- Texts

FMX_FUNCTION FmxText* FM_Text_Constructor1(HostErrorRecord* err) {
  // A new, empty text object.
  return constructOperation<TextObject, FmxText>(Op::Text_Constructor1, err);
}

// The length comes from scanning for the first zero unit, and the terminator itself is not stored.
// The text handle is resolved before `units` is checked, so a handle that yields nothing returns
// quietly even when `units` is null.
FMX_FUNCTION void FM_Text_AssignUnicode(FmxText* text, const uint16_t* units, HostErrorRecord* err) {
  runOperation<void>(
      Op::Text_AssignUnicode, err,
      [&] {
        return join({{"text", traceText(text)}, {"units", traceText(units)}});
      },
      [&](Call& call) {
        auto* t = call.write<TextObject>(text);
        if (t == nullptr) return;
        if (units == nullptr) return call.fail(kHostErrorFailure);
        size_t count = 0;
        while (units[count] != 0) ++count;
        t->ownText().assign(unitsOf(units, count));
      });
}

// No terminator scan: exactly `count` units are stored, zeros included. A null pointer is accepted
// only together with a count of 0, which empties the text.
FMX_FUNCTION void FM_Text_AssignUnicodeWithLength(FmxText* text, const uint16_t* units, uint32_t count,
                                                  HostErrorRecord* err) {
  runOperation<void>(
      Op::Text_AssignUnicodeWithLength, err,
      [&] {
        return join({{"text", traceText(text)}, {"units", traceText(units)}, {"count", traceText(count)}});
      },
      [&](Call& call) {
        auto* t = call.write<TextObject>(text);
        if (t == nullptr) return;
        if (units == nullptr && count != 0) return call.fail(kHostErrorFailure);
        t->ownText().assign(unitsOf(units, count));
      });
}

// Appends part of `source` to `text`. rangeCount turns position and count into the number of units
// to take; when it yields nothing, the call fails and `text` is left unchanged.
FMX_FUNCTION void FM_Text_AppendText(FmxText* text, const FmxText* source, uint32_t position, uint32_t count,
                                     HostErrorRecord* err) {
  runOperation<void>(
      Op::Text_AppendText, err,
      [&] {
        return join({{"text", traceText(text)},
                     {"source", traceText(source)},
                     {"position", traceText(position)},
                     {"count", traceText(count)}});
      },
      [&](Call& call) {
        auto* t = call.write<TextObject>(text);
        auto* s = call.read<TextObject>(source);
        if (t == nullptr || s == nullptr) return;
        auto n = rangeCount(s->text().units.size(), position, count);
        if (!n) return call.fail(kHostErrorFailure);
        t->ownText().append(s->text(), position, *n);
      });
}

// Counts 16-bit units, not characters; a character stored as a surrogate pair counts as 2.
FMX_FUNCTION uint32_t FM_Text_GetSize(const FmxText* text, HostErrorRecord* err) {
  return runOperation<uint32_t>(
      Op::Text_GetSize, err,
      [&] {
        return join({{"text", traceText(text)}});
      },
      [&](Call& call) -> uint32_t {
        auto* t = call.read<TextObject>(text);
        return t ? static_cast<uint32_t>(t->text().units.size()) : 0u;
      });
}

// Copies exactly *n units starting at `position` and writes no terminating zero; the caller's
// buffer must hold *n units. A null destination is allowed only when nothing is to be copied.
FMX_FUNCTION void FM_Text_GetUnicode(const FmxText* text, uint16_t* destination, uint32_t position,
                                     uint32_t count, HostErrorRecord* err) {
  runOperation<void>(
      Op::Text_GetUnicode, err,
      [&] {
        return join({{"text", traceText(text)},
                     {"destination", traceText(destination)},
                     {"position", traceText(position)},
                     {"count", traceText(count)}});
      },
      [&](Call& call) {
        auto* t = call.read<TextObject>(text);
        if (t == nullptr) return;
        auto n = rangeCount(t->text().units.size(), position, count);
        if (!n || (destination == nullptr && *n != 0)) return call.fail(kHostErrorFailure);
        if (*n != 0) std::memcpy(destination, t->text().units.data() + position, *n * sizeof(uint16_t));
      });
}

// `position` must name an existing unit, so an empty text always fails here. The style written is
// the one in effect at that unit.
FMX_FUNCTION void FM_Text_GetStyle(const FmxText* text, FmxCharacterStyle* style, uint32_t position,
                                   HostErrorRecord* err) {
  runOperation<void>(
      Op::Text_GetStyle, err,
      [&] {
        return join(
            {{"text", traceText(text)}, {"style", traceText(style)}, {"position", traceText(position)}});
      },
      [&](Call& call) {
        auto* t = call.read<TextObject>(text);
        auto* s = call.write<StyleObject>(style);
        if (t == nullptr || s == nullptr) return;
        if (position >= t->text().units.size()) return call.fail(kHostErrorFailure);
        s->style = t->text().styleAt(position);
      });
}

// Always writes a value-initialised CharStyle, whatever the text contains. The text only has to
// resolve for the style to be written.
FMX_FUNCTION void FM_Text_GetDefaultStyle(const FmxText* text, FmxCharacterStyle* style,
                                          HostErrorRecord* err) {
  runOperation<void>(
      Op::Text_GetDefaultStyle, err,
      [&] {
        return join({{"text", traceText(text)}, {"style", traceText(style)}});
      },
      [&](Call& call) {
        auto* t = call.read<TextObject>(text);
        auto* s = call.write<StyleObject>(style);
        if (t != nullptr && s != nullptr) s->style = CharStyle{};
      });
}

// Applies the style to the units that rangeCount allows. A range it rejects fails the call without
// touching any style.
FMX_FUNCTION void FM_Text_SetStyle(FmxText* text, const FmxCharacterStyle* style, uint32_t position,
                                   uint32_t count, HostErrorRecord* err) {
  runOperation<void>(
      Op::Text_SetStyle, err,
      [&] {
        return join({{"text", traceText(text)},
                     {"style", traceText(style)},
                     {"position", traceText(position)},
                     {"count", traceText(count)}});
      },
      [&](Call& call) {
        auto* t = call.write<TextObject>(text);
        auto* s = call.read<StyleObject>(style);
        if (t == nullptr || s == nullptr) return;
        auto n = rangeCount(t->text().units.size(), position, count);
        if (!n) return call.fail(kHostErrorFailure);
        t->ownText().setStyle(s->style, position, *n);
      });
}

// Deletes the text object.
FMX_FUNCTION void FM_Text_Delete(FmxText* text, HostErrorRecord* err) {
  deleteOperation<TextObject>(Op::Text_Delete, text, err);
}

// ---- Colors and character styles

FMX_FUNCTION FmxColor* FM_Color_Constructor1(HostErrorRecord* err) {
  // A new color object with the channels ColorObject starts with.
  return constructOperation<ColorObject, FmxColor>(Op::Color_Constructor1, err);
}
// Each channel setter stores its 8-bit value unchanged; there is no range to check.
FMX_FUNCTION void FM_Color_SetRed(FmxColor* color, uint8_t value, HostErrorRecord* err) {
  setChannel(Op::Color_SetRed, color, value, &ColorObject::red, err);
}
FMX_FUNCTION void FM_Color_SetGreen(FmxColor* color, uint8_t value, HostErrorRecord* err) {
  setChannel(Op::Color_SetGreen, color, value, &ColorObject::green, err);
}
FMX_FUNCTION void FM_Color_SetBlue(FmxColor* color, uint8_t value, HostErrorRecord* err) {
  setChannel(Op::Color_SetBlue, color, value, &ColorObject::blue, err);
}
FMX_FUNCTION void FM_Color_SetAlpha(FmxColor* color, uint8_t value, HostErrorRecord* err) {
  setChannel(Op::Color_SetAlpha, color, value, &ColorObject::alpha, err);
}
FMX_FUNCTION void FM_Color_Delete(FmxColor* color, HostErrorRecord* err) {
  deleteOperation<ColorObject>(Op::Color_Delete, color, err);
}

// A new character style with CharStyle's default fields.
FMX_FUNCTION FmxCharacterStyle* FM_CharacterStyle_Constructor1(HostErrorRecord* err) {
  return constructOperation<StyleObject, FmxCharacterStyle>(Op::CharacterStyle_Constructor1, err);
}
// Font, face and size are taken as int32 and stored in 16 bits through setStyleField.
FMX_FUNCTION void FM_CharacterStyle_SetFont(FmxCharacterStyle* style, int32_t font, HostErrorRecord* err) {
  setStyleField(Op::CharacterStyle_SetFont, style, font, &CharStyle::font, err);
}
FMX_FUNCTION void FM_CharacterStyle_SetFace(FmxCharacterStyle* style, int32_t face, HostErrorRecord* err) {
  setStyleField(Op::CharacterStyle_SetFace, style, face, &CharStyle::face, err);
}
FMX_FUNCTION void FM_CharacterStyle_SetSize(FmxCharacterStyle* style, int32_t size, HostErrorRecord* err) {
  setStyleField(Op::CharacterStyle_SetSize, style, size, &CharStyle::size, err);
}
// The getters return the stored 16-bit field as is, so a font set to -1 reads back as 65535.
FMX_FUNCTION uint16_t FM_CharacterStyle_GetFont(const FmxCharacterStyle* style, HostErrorRecord* err) {
  return getStyleField(Op::CharacterStyle_GetFont, style, &CharStyle::font, err);
}
FMX_FUNCTION uint16_t FM_CharacterStyle_GetFace(const FmxCharacterStyle* style, HostErrorRecord* err) {
  return getStyleField(Op::CharacterStyle_GetFace, style, &CharStyle::face, err);
}
FMX_FUNCTION uint16_t FM_CharacterStyle_GetSize(const FmxCharacterStyle* style, HostErrorRecord* err) {
  return getStyleField(Op::CharacterStyle_GetSize, style, &CharStyle::size, err);
}
// Copies only the four color channels into the style; font, face and size stay as they were.
FMX_FUNCTION void FM_CharacterStyle_SetColor(FmxCharacterStyle* style, const FmxColor* color,
                                             HostErrorRecord* err) {
  runOperation<void>(
      Op::CharacterStyle_SetColor, err,
      [&] {
        return join({{"style", traceText(style)}, {"color", traceText(color)}});
      },
      [&](Call& call) {
        auto* s = call.write<StyleObject>(style);
        auto* c = call.read<ColorObject>(color);
        if (s != nullptr && c != nullptr) s->style = styleOf(*c, s->style);
      });
}
FMX_FUNCTION void FM_CharacterStyle_Delete(FmxCharacterStyle* style, HostErrorRecord* err) {
  deleteOperation<StyleObject>(Op::CharacterStyle_Delete, style, err);
}

// ---- Data values

FMX_FUNCTION FmxData* FM_Data_Constructor1(HostErrorRecord* err) {
  // A new data value in whatever state DataObject starts.
  return constructOperation<DataObject, FmxData>(Op::Data_Constructor1, err);
}

// A handle that yields no data object also reads as empty.
FMX_FUNCTION bool FM_Data_IsEmpty(const FmxData* data, HostErrorRecord* err) {
  return runOperation<bool>(
      Op::Data_IsEmpty, err,
      [&] {
        return join({{"data", traceText(data)}});
      },
      [&](Call& call) {
        auto* d = call.read<DataObject>(data);
        return d == nullptr || isEmpty(d->value);
      });
}

// Each getter returns the same data value's view for the bit constant it passes.
FMX_FUNCTION const FmxFixPt* FM_Data_GetAsNumber(const FmxData* data, HostErrorRecord* err) {
  return viewOperation<FmxFixPt>(Op::Data_GetAsNumber, data, kNumberView, err);
}
FMX_FUNCTION const FmxDateTime* FM_Data_GetAsDate(const FmxData* data, HostErrorRecord* err) {
  return viewOperation<FmxDateTime>(Op::Data_GetAsDate, data, kDateView, err);
}
FMX_FUNCTION const FmxDateTime* FM_Data_GetAsTimeStamp(const FmxData* data, HostErrorRecord* err) {
  return viewOperation<FmxDateTime>(Op::Data_GetAsTimeStamp, data, kTimeStampView, err);
}
FMX_FUNCTION const FmxText* FM_Data_GetAsText(const FmxData* data, HostErrorRecord* err) {
  return viewOperation<FmxText>(Op::Data_GetAsText, data, kTextView, err);
}
FMX_FUNCTION const FmxBinaryData* FM_Data_GetBinaryData(const FmxData* data, HostErrorRecord* err) {
  return viewOperation<FmxBinaryData>(Op::Data_GetBinaryData, data, kBinaryView, err);
}
FMX_FUNCTION const FmxLocale* FM_Data_GetLocale(const FmxData* data, HostErrorRecord* err) {
  return viewOperation<FmxLocale>(Op::Data_GetLocale, data, kLocaleView, err);
}

// kFmxTypeInvalid stands in for a handle that yields no data object.
FMX_FUNCTION int32_t FM_Data_GetNativeType(const FmxData* data, HostErrorRecord* err) {
  return runOperation<int32_t>(
      Op::Data_GetNativeType, err,
      [&] {
        return join({{"data", traceText(data)}});
      },
      [&](Call& call) {
        auto* d = call.read<DataObject>(data);
        return d ? d->value.type : int32_t{kFmxTypeInvalid};
      });
}

// The text is parsed for `nativeType` before anything is written. A parse that yields nothing
// returns kOperandRefused and leaves both value and locale as they were.
FMX_FUNCTION int16_t FM_Data_SetAsText(FmxData* data, const FmxText* text, const FmxLocale* locale,
                                       int32_t nativeType, HostErrorRecord* err) {
  return runOperation<int16_t>(
      Op::Data_SetAsText, err,
      [&] {
        return join({{"data", traceText(data)},
                     {"text", traceText(text)},
                     {"locale", traceText(locale)},
                     {"nativeType", traceText(nativeType)}});
      },
      [&](Call& call) -> int16_t {
        auto* d = call.write<DataObject>(data);
        auto* t = call.read<TextObject>(text);
        auto* l = call.read<LocaleObject>(locale);
        if (d == nullptr || t == nullptr || l == nullptr) return 0;
        auto value = valueFromText(t->text(), nativeType);
        if (!value) return kOperandRefused;
        std::string localeName = l->name;  // the locale may be this data value's own
        // The new value goes in first; the locale name is then assigned from the copy taken just
        // above.
        setValueLocked(d, std::move(*value));
        d->locale.name = std::move(localeName);
        return 0;
      });
}

// Number stores the value trimmed of trailing decimals, so 12.500 at precision 3 is stored as
// 12.5. Boolean stores whether the value is nonzero. Any other type changes nothing.
FMX_FUNCTION void FM_Data_SetAsNumber(FmxData* data, const FmxFixPt* number, int32_t nativeType,
                                      HostErrorRecord* err) {
  runOperation<void>(
      Op::Data_SetAsNumber, err,
      [&] {
        return join({{"data", traceText(data)},
                     {"number", traceText(number)},
                     {"nativeType", traceText(nativeType)}});
      },
      [&](Call& call) {
        auto* d = call.write<DataObject>(data);
        auto* n = call.read<FixPtObject>(number);
        if (d == nullptr || n == nullptr) return;
        switch (nativeType) {
          case kFmxTypeNumber:
            // A number keeps its value, not the zeros its precision left after the point.
            setValueLocked(d, Value::ofNumber(n->value.trimmed()));
            break;
          case kFmxTypeBoolean:
            // isZero holds only for a coefficient with no limbs, so 0.000 gives false and -0.1
            // gives true.
            setValueLocked(d, Value::ofBoolean(!n->value.isZero()));
            break;
          default:
            // As with the date-time setters, a type the host does not take here leaves the value as it is.
            break;
        }
      });
}

// Date, Time and TimeStamp share setMoment. `nativeType` decides what is stored, so SetAsDate with
// kFmxTypeTimeStamp keeps the whole moment.
FMX_FUNCTION void FM_Data_SetAsDate(FmxData* data, const FmxDateTime* date, int32_t nativeType,
                                    HostErrorRecord* err) {
  setMoment(Op::Data_SetAsDate, data, date, nativeType, err);
}

FMX_FUNCTION void FM_Data_SetAsTime(FmxData* data, const FmxDateTime* time, int32_t nativeType,
                                    HostErrorRecord* err) {
  setMoment(Op::Data_SetAsTime, data, time, nativeType, err);
}

FMX_FUNCTION void FM_Data_SetAsTimeStamp(FmxData* data, const FmxDateTime* timeStamp, int32_t nativeType,
                                         HostErrorRecord* err) {
  setMoment(Op::Data_SetAsTimeStamp, data, timeStamp, nativeType, err);
}

// Replaces the data value with the streams of `binary`, each stream keeping its own type code.
FMX_FUNCTION void FM_Data_SetBinaryData(FmxData* data, const FmxBinaryData* binary, bool forceBinaryType,
                                        HostErrorRecord* err) {
  runOperation<void>(
      Op::Data_SetBinaryData, err,
      [&] {
        return join({{"data", traceText(data)},
                     {"binary", traceText(binary)},
                     {"forceBinaryType", traceText(forceBinaryType)}});
      },
      [&](Call& call) {
        auto* d = call.write<DataObject>(data);
        auto* b = call.read<BinaryObject>(binary);
        if (d == nullptr || b == nullptr) return;
        // Copies the list of streams first, sharing their bytes: the source may be this value's own
        // binary view.
        std::vector<Stream> streams = b->streams();
        // The value is built from the copied list, so replacing the data value cannot disturb the
        // streams being read.
        setValueLocked(d, Value::ofStreams(std::move(streams)));
      });
}

// Deletes the data value.
FMX_FUNCTION void FM_Data_Delete(FmxData* data, HostErrorRecord* err) {
  deleteOperation<DataObject>(Op::Data_Delete, data, err);
}

// ---- Parameter vectors

FMX_FUNCTION uint32_t FM_DataVect_Size(const FmxDataVect* vector, HostErrorRecord* err) {
  // Number of items in the parameter vector; a handle that yields no vector gives 0.
  return runOperation<uint32_t>(
      Op::DataVect_Size, err,
      [&] {
        return join({{"vector", traceText(vector)}});
      },
      [&](Call& call) -> uint32_t {
        auto* v = call.read<DataVectObject>(vector);
        return v ? static_cast<uint32_t>(v->items.size()) : 0u;
      });
}

// Returns the item's own address as the handle; nothing is copied. An index at or past the size
// fails the call and returns null.
FMX_FUNCTION const FmxData* FM_DataVect_At(const FmxDataVect* vector, uint32_t index, HostErrorRecord* err) {
  return runOperation<const FmxData*>(
      Op::DataVect_At, err,
      [&] {
        return join({{"vector", traceText(vector)}, {"index", traceText(index)}});
      },
      [&](Call& call) -> const FmxData* {
        auto* v = call.read<DataVectObject>(vector);
        if (v == nullptr) return nullptr;
        if (index >= v->items.size()) {
          call.fail(kHostErrorFailure);
          return nullptr;
        }
        return handleOf<const FmxData>(v->items[index]);
      });
}

// ---- Expression environments, evaluation and registration

FMX_FUNCTION FmxExprEnv* FM_ExprEnv_Constructor1(HostErrorRecord* err) {
  // A new expression environment.
  return constructOperation<ExprEnvObject, FmxExprEnv>(Op::ExprEnv_Constructor1, err);
}

FMX_FUNCTION int16_t FM_ExprEnv_Evaluate(const FmxExprEnv* env, const FmxText* expression, FmxData* result,
                                         HostErrorRecord* err) {
  // Not one runOperation: the object locks must be free while the engine runs, since plug-in functions it
  // calls use the FM_ operations themselves.
  Call call(Op::ExprEnv_Evaluate);
  // `code` is the engine's answer, `source` a private copy of the expression, and `ready` records
  // that the first locked phase found all three objects.
  int16_t code = 0;
  std::u16string source;
  bool ready = false;
  // Checked before any lock is taken.
  checkPluginThread("FM_ExprEnv_Evaluate", env);
  try {
    // First locked phase: fault check and lookups only. The expression is copied into `source` so
    // the engine needs no object while the lock is released.
    ObjectsLock lock;
    // The fault table is consulted only while faults are armed. An injected fault fails the call
    // before the engine runs.
    int32_t faultCode = gFaultsArmed.load(std::memory_order_relaxed) ? takeFault(Op::ExprEnv_Evaluate) : 0;
    if (faultCode != 0) {
      call.fail(faultCode);
    } else {
      auto* e = call.read<ExprEnvObject>(env);
      auto* t = call.read<TextObject>(expression);
      auto* d = call.write<DataObject>(result);
      if (e != nullptr && t != nullptr && d != nullptr) {
        source = std::u16string(t->text().units.view());
        ready = true;
      }
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory while copying the expression leaves `ready` false, so the engine never
    // starts.
    call.fail(kHostErrorOutOfMemory);
  }
  if (ready) {
    try {
      // The lock from the first phase went out of scope with its try block, so the engine runs
      // with no object lock held.
      EvalOutcome outcome = evaluateExpression(source, env);
      code = outcome.code;
      // Second locked phase: the result handle is resolved again because the first lookup may no
      // longer be valid.
      ObjectsLock lock;
      // A plug-in function may have deleted the result object while the engine ran.
      if (auto* d = call.write<DataObject>(result)) {
        // A nonzero engine code leaves the result's old value in place.
        if (code == 0) setValueLocked(d, std::move(outcome.value));
      }
    } catch (const std::bad_alloc&) {
      call.fail(kHostErrorOutOfMemory);
    } catch (...) {
      // Any other exception from the engine becomes a plain failure instead of leaving the
      // exported function.
      call.fail(kHostErrorFailure);
    }
  }
  // Once the call has failed, the exception record carries the error and the return code is forced
  // to 0.
  if (call.code() != 0) code = 0;
  // The exception record is optional; a null `err` only skips reporting the code.
  if (err != nullptr) err->code = call.code();
  // The operand text is built only while tracing is on, after the outcome is final.
  if (gTracing.load(std::memory_order_relaxed)) {
    try {
      emitTrace(Op::ExprEnv_Evaluate,
                join({{"env", traceText(env)},
                      {"expression", traceText(expression)},
                      {"result", traceText(result)}}),
                traceText(code), call.code());
    } catch (...) {
      // Tracing never changes the call's outcome.
    }
  }
  // The engine's code, or 0 if the call failed.
  return code;
}

FMX_FUNCTION void FM_ExprEnv_Delete(FmxExprEnv* env, HostErrorRecord* err) {
  // Deletes the expression environment.
  deleteOperation<ExprEnvObject>(Op::ExprEnv_Delete, env, err);
}

namespace {

// Both registrations: checks the function and files it; `description` may be null (the plain form).
int16_t registerExternalFunction(Op op, const FmxQuadChar* pluginId, int16_t functionId, const FmxText* name,
                                 const FmxText* prototype, const FmxText* description, int16_t minArgs,
                                 int16_t maxArgs, uint32_t flags, FmxExternalFunction callback,
                                 HostErrorRecord* err) {
  // The trace lists operands in parameter order. The Ex form adds description=... between
  // prototype and minArgs, for example "..., prototype=..., description=..., minArgs=...".
  return runOperation<int16_t>(
      op, err,
      [&] {
        const std::string head = join({{"pluginId", traceText(pluginId)},
                                       {"functionId", traceText(functionId)},
                                       {"name", traceText(name)},
                                       {"prototype", traceText(prototype)}});
        const std::string tail = join({{"minArgs", traceText(minArgs)},
                                       {"maxArgs", traceText(maxArgs)},
                                       {"flags", traceText(flags)},
                                       {"callback", traceText(reinterpret_cast<const void*>(callback))}});
        if (op != Op::ExprEnv_RegisterExternalFunctionEx) return head + ", " + tail;
        return head + ", " + join({{"description", traceText(description)}}) + ", " + tail;
      },
      [&](Call& call) -> int16_t {
        auto* id = call.read<QuadCharObject>(pluginId);
        auto* n = call.read<TextObject>(name);
        auto* p = call.read<TextObject>(prototype);
        // Any required handle that yields no object ends the call with 0 and registers nothing.
        if (id == nullptr || n == nullptr || p == nullptr) return 0;
        const TextObject* d = nullptr;
        // The plain form passes a null description and never looks it up; the Ex form requires it
        // to resolve.
        if (op == Op::ExprEnv_RegisterExternalFunctionEx) {
          d = call.read<TextObject>(description);
          if (d == nullptr) return 0;
        }
        // A function without a name, a callback or a sensible parameter range could never be called.
        // FileMaker answers such a registration with an error code, not through the exception record.
        if (callback == nullptr || n->text().units.empty() || minArgs < 0 ||
            (maxArgs != -1 && maxArgs < minArgs)) {
          return kOperandRefused;
        }
        // Name, prototype and description are copied into the registration, so the text objects
        // may be changed or deleted afterwards. The plain form files an empty description.
        registerFunction(
            RegisteredFunction{id->value, functionId, std::u16string(n->text().units.view()),
                               std::u16string(p->text().units.view()), minArgs, maxArgs, flags, callback,
                               d == nullptr ? std::u16string() : std::u16string(d->text().units.view())});
        return 0;
      });
}

}  // namespace

// The plain registration: no description.
FMX_FUNCTION int16_t FM_ExprEnv_RegisterExternalFunction(const FmxQuadChar* pluginId, int16_t functionId,
                                                         const FmxText* name, const FmxText* prototype,
                                                         int16_t minArgs, int16_t maxArgs, uint32_t flags,
                                                         FmxExternalFunction callback, HostErrorRecord* err) {
  return registerExternalFunction(Op::ExprEnv_RegisterExternalFunction, pluginId, functionId, name, prototype,
                                  nullptr, minArgs, maxArgs, flags, callback, err);
}

// The registration with a description text, which must resolve.
FMX_FUNCTION int16_t FM_ExprEnv_RegisterExternalFunctionEx(const FmxQuadChar* pluginId, int16_t functionId,
                                                           const FmxText* name, const FmxText* prototype,
                                                           const FmxText* description, int16_t minArgs,
                                                           int16_t maxArgs, uint32_t flags,
                                                           FmxExternalFunction callback,
                                                           HostErrorRecord* err) {
  return registerExternalFunction(Op::ExprEnv_RegisterExternalFunctionEx, pluginId, functionId, name,
                                  prototype, description, minArgs, maxArgs, flags, callback, err);
}

// ---- Date-times

FMX_FUNCTION FmxDateTime* FM_DateTime_Constructor1(HostErrorRecord* err) {
  // A new date-time object.
  return constructOperation<DateTimeObject, FmxDateTime>(Op::DateTime_Constructor1, err);
}

// Only the day changes; the time of day already held is kept.
FMX_FUNCTION int16_t FM_DateTime_SetNormalizedDate2(FmxDateTime* dateTime, const FmxFixPt* year,
                                                    const FmxFixPt* month, const FmxFixPt* day,
                                                    HostErrorRecord* err) {
  return runOperation<int16_t>(
      Op::DateTime_SetNormalizedDate2, err,
      [&] {
        return join({{"dateTime", traceText(dateTime)},
                     {"year", traceText(year)},
                     {"month", traceText(month)},
                     {"day", traceText(day)}});
      },
      [&](Call& call) -> int16_t {
        auto* t = call.write<DateTimeObject>(dateTime);
        auto* y = call.read<FixPtObject>(year);
        auto* m = call.read<FixPtObject>(month);
        auto* d = call.read<FixPtObject>(day);
        if (t == nullptr || y == nullptr || m == nullptr || d == nullptr) return 0;
        auto dayNumber = normalizedDay(y->value, m->value, d->value);
        // For a moment at 10:00 on day 5 and a normalized day 9, the new moment is 10:00 on day 9.
        // A day that does not normalize, or that falls outside the calendar, returns
        // kOperandRefused and leaves the moment unchanged.
        if (!dayNumber || !setMicros(t, *dayNumber * kMicrosPerDay + floorMod(t->micros, kMicrosPerDay))) {
          return kOperandRefused;
        }
        return 0;
      });
}

// Keeps the date and replaces the time of day. Values past a day carry over: hour 25 gives 01:00
// of the next day, and hour -1 gives 23:00 of the previous day. The result must still fall inside
// the calendar.
FMX_FUNCTION int16_t FM_DateTime_SetNormalizedTime1(FmxDateTime* dateTime, int64_t hour, int32_t minute,
                                                    int32_t second, int32_t microsecond,
                                                    HostErrorRecord* err) {
  return runOperation<int16_t>(
      Op::DateTime_SetNormalizedTime1, err,
      [&] {
        return join({{"dateTime", traceText(dateTime)},
                     {"hour", traceText(hour)},
                     {"minute", traceText(minute)},
                     {"second", traceText(second)},
                     {"microsecond", traceText(microsecond)}});
      },
      [&](Call& call) -> int16_t {
        auto* t = call.write<DateTimeObject>(dateTime);
        if (t == nullptr) return 0;
        // Hours beyond a few hundred million years are no time the host can hold; checking first keeps
        // the arithmetic below from overflowing.
        constexpr int64_t kHourLimit = 1000000000;
        // Only `hour` is 64-bit; the int32 minute, second and microsecond are checked against no
        // limit.
        if (hour > kHourLimit || hour < -kHourLimit) return kOperandRefused;
        int64_t ofDay = ((hour * 60 + minute) * 60 + second) * kMicrosPerSecond + microsecond;
        int64_t midnight = floorDiv(t->micros, kMicrosPerDay) * kMicrosPerDay;
        return setMicros(t, midnight + ofDay) ? int16_t{0} : kOperandRefused;
      });
}

// `seconds` becomes whole microseconds cut toward zero, so 1.5 gives 1500000 and 0.0000019 gives
// 1. The result is added to the current midnight, so the date is kept. Negative seconds reach back
// into earlier days.
FMX_FUNCTION void FM_DateTime_SetSecsSinceMidnight(FmxDateTime* dateTime, const FmxFixPt* seconds,
                                                   HostErrorRecord* err) {
  runOperation<void>(
      Op::DateTime_SetSecsSinceMidnight, err,
      [&] {
        return join({{"dateTime", traceText(dateTime)}, {"seconds", traceText(seconds)}});
      },
      [&](Call& call) {
        auto* t = call.write<DateTimeObject>(dateTime);
        auto* s = call.read<FixPtObject>(seconds);
        if (t == nullptr || s == nullptr) return;
        auto micros = s->value.toScaledInt64(6);
        int64_t midnight = floorDiv(t->micros, kMicrosPerDay) * kMicrosPerDay;
        // A moment outside the calendar leaves the date-time as it was; the operation has no result
        // to refuse it with, and FileMaker raises nothing.
        if (micros && *micros <= INT64_MAX / 2 && *micros >= INT64_MIN / 2) setMicros(t, midnight + *micros);
      });
}

// Day count of the moment, narrowed to 32 bits by the cast.
FMX_FUNCTION int32_t FM_DateTime_GetDaysSinceEpoch(const FmxDateTime* dateTime, HostErrorRecord* err) {
  return runOperation<int32_t>(
      Op::DateTime_GetDaysSinceEpoch, err,
      [&] {
        return join({{"dateTime", traceText(dateTime)}});
      },
      [&](Call& call) -> int32_t {
        auto* t = call.read<DateTimeObject>(dateTime);
        return t ? static_cast<int32_t>(floorDiv(t->micros, kMicrosPerDay)) : 0;
      });
}

// Writes only the time of day, as seconds, into `seconds`.
FMX_FUNCTION void FM_DateTime_GetSecsSinceMidnight(const FmxDateTime* dateTime, FmxFixPt* seconds,
                                                   HostErrorRecord* err) {
  runOperation<void>(
      Op::DateTime_GetSecsSinceMidnight, err,
      [&] {
        return join({{"dateTime", traceText(dateTime)}, {"seconds", traceText(seconds)}});
      },
      [&](Call& call) {
        auto* t = call.read<DateTimeObject>(dateTime);
        auto* s = call.write<FixPtObject>(seconds);
        if (t != nullptr && s != nullptr) s->set(microsToSeconds(floorMod(t->micros, kMicrosPerDay)));
      });
}

// Writes the whole moment, as seconds from day 0, into `seconds`.
FMX_FUNCTION void FM_DateTime_GetSecondsSinceEpoch(const FmxDateTime* dateTime, FmxFixPt* seconds,
                                                   HostErrorRecord* err) {
  runOperation<void>(
      Op::DateTime_GetSecondsSinceEpoch, err,
      [&] {
        return join({{"dateTime", traceText(dateTime)}, {"seconds", traceText(seconds)}});
      },
      [&](Call& call) {
        auto* t = call.read<DateTimeObject>(dateTime);
        auto* s = call.write<FixPtObject>(seconds);
        if (t != nullptr && s != nullptr) s->set(microsToSeconds(t->micros));
      });
}

// Deletes the date-time object.
FMX_FUNCTION void FM_DateTime_Delete(FmxDateTime* dateTime, HostErrorRecord* err) {
  deleteOperation<DateTimeObject>(Op::DateTime_Delete, dateTime, err);
}

// ---- Binary (container) data

FMX_FUNCTION FmxBinaryData* FM_BinaryData_Constructor1(HostErrorRecord* err) {
  // A new, empty container with no streams.
  return constructOperation<BinaryObject, FmxBinaryData>(Op::BinaryData_Constructor1, err);
}

// Makes a new container holding the same streams as `source`.
FMX_FUNCTION FmxBinaryData* FM_BinaryData_Constructor2(const FmxBinaryData* source, HostErrorRecord* err) {
  return runOperation<FmxBinaryData*>(
      Op::BinaryData_Constructor2, err,
      [&] {
        return join({{"source", traceText(source)}});
      },
      [&](Call& call) -> FmxBinaryData* {
        auto* s = call.read<BinaryObject>(source);
        if (s == nullptr) return nullptr;
        // The copy shares the source's bytes (they never change); adding or removing its streams later
        // leaves the source as it is.
        std::vector<Stream> streams = s->streams();
        // The new object is created only once the source has resolved; a source that yields
        // nothing creates nothing and returns null.
        auto* copy = createLocked<BinaryObject>();
        copy->ownStreams() = std::move(streams);
        return handleOf<FmxBinaryData>(copy);
      });
}

// Number of streams, narrowed to int32.
FMX_FUNCTION int32_t FM_BinaryData_GetCount(const FmxBinaryData* binary, HostErrorRecord* err) {
  return runOperation<int32_t>(
      Op::BinaryData_GetCount, err,
      [&] {
        return join({{"binary", traceText(binary)}});
      },
      [&](Call& call) -> int32_t {
        auto* b = call.read<BinaryObject>(binary);
        return b ? static_cast<int32_t>(b->streams().size()) : 0;
      });
}

// Sizes are summed in 64 bits so the sum cannot wrap, then narrowed to 32 bits for the caller.
FMX_FUNCTION uint32_t FM_BinaryData_GetTotalSize(const FmxBinaryData* binary, HostErrorRecord* err) {
  return runOperation<uint32_t>(
      Op::BinaryData_GetTotalSize, err,
      [&] {
        return join({{"binary", traceText(binary)}});
      },
      [&](Call& call) -> uint32_t {
        auto* b = call.read<BinaryObject>(binary);
        if (b == nullptr) return 0;
        uint64_t total = 0;
        for (const Stream& s : b->streams()) total += s.bytes.size();
        return static_cast<uint32_t>(total);
      });
}

namespace {

// Finds stream `index` for the getters. A binary handle that yields nothing gives null without
// failing. An index that is negative or at or past the count fails the call. The sign is checked
// before the cast to size_t.
const Stream* streamAt(Call& call, const FmxBinaryData* binary, int32_t index) {
  auto* b = call.read<BinaryObject>(binary);
  if (b == nullptr) return nullptr;
  if (index < 0 || static_cast<size_t>(index) >= b->streams().size()) {
    call.fail(kHostErrorFailure);
    return nullptr;
  }
  return &b->streams()[static_cast<size_t>(index)];
}

}  // namespace

// The type handle is looked up even when the stream lookup has already failed; the code is written
// only when both resolve.
FMX_FUNCTION void FM_BinaryData_GetType(const FmxBinaryData* binary, int32_t index, FmxQuadChar* type,
                                        HostErrorRecord* err) {
  runOperation<void>(
      Op::BinaryData_GetType, err,
      [&] {
        return join({{"binary", traceText(binary)}, {"index", traceText(index)}, {"type", traceText(type)}});
      },
      [&](Call& call) {
        const Stream* s = streamAt(call, binary, index);
        auto* q = call.write<QuadCharObject>(type);
        if (s != nullptr && q != nullptr) q->value = s->type;
      });
}

// Size of one stream; 0 when there is no such stream.
FMX_FUNCTION uint32_t FM_BinaryData_GetSize(const FmxBinaryData* binary, int32_t index,
                                            HostErrorRecord* err) {
  return runOperation<uint32_t>(
      Op::BinaryData_GetSize, err,
      [&] {
        return join({{"binary", traceText(binary)}, {"index", traceText(index)}});
      },
      [&](Call& call) -> uint32_t {
        const Stream* s = streamAt(call, binary, index);
        return s ? static_cast<uint32_t>(s->bytes.size()) : 0u;
      });
}

// Copies `amount` bytes starting at `offset`. The end is computed in 64 bits, so offset 0xFFFFFFFF
// with amount 2 cannot wrap to 1 and slip past the check. A range that runs past the stream fails
// whole; it is not clipped.
FMX_FUNCTION void FM_BinaryData_GetData(const FmxBinaryData* binary, int32_t index, uint32_t offset,
                                        uint32_t amount, void* destination, HostErrorRecord* err) {
  runOperation<void>(
      Op::BinaryData_GetData, err,
      [&] {
        return join({{"binary", traceText(binary)},
                     {"index", traceText(index)},
                     {"offset", traceText(offset)},
                     {"amount", traceText(amount)},
                     {"destination", traceText(destination)}});
      },
      [&](Call& call) {
        const Stream* s = streamAt(call, binary, index);
        if (s == nullptr) return;
        if (uint64_t{offset} + amount > s->bytes.size() || (destination == nullptr && amount != 0)) {
          return call.fail(kHostErrorFailure);
        }
        if (amount != 0) std::memcpy(destination, s->bytes.data() + offset, amount);
      });
}

// Appends a stream without checking the types already present, so one type can occur several
// times. The new amount counts toward the 32-bit limit: streams totalling 4,000,000,000 bytes plus
// 300,000,000 more exceed 4,294,967,295 and are refused.
FMX_FUNCTION int16_t FM_BinaryData_Add(FmxBinaryData* binary, const FmxQuadChar* type, uint32_t amount,
                                       const void* source, HostErrorRecord* err) {
  return runOperation<int16_t>(
      Op::BinaryData_Add, err,
      [&] {
        return join({{"binary", traceText(binary)},
                     {"type", traceText(type)},
                     {"amount", traceText(amount)},
                     {"source", traceText(source)}});
      },
      [&](Call& call) -> int16_t {
        auto* b = call.write<BinaryObject>(binary);
        auto* q = call.read<QuadCharObject>(type);
        if (b == nullptr || q == nullptr) return 0;
        uint64_t total = amount;
        for (const Stream& s : b->streams()) total += s.bytes.size();
        // A null source with a nonzero amount is refused before the size check. With an amount of
        // zero it is let through and adds a stream of zero bytes.
        if (source == nullptr && amount != 0) return kOperandRefused;
        // Sizes are reported in 32 bits; a container that would outgrow them is refused.
        if (total > UINT32_MAX) {
          call.fail(kHostErrorOutOfMemory);
          return 0;
        }
        // The host's own copy of the caller's bytes.
        Stream stream{q->value, StreamBytes(static_cast<const uint8_t*>(source), amount)};
        b->ownStreams().push_back(std::move(stream));
        return 0;
      });
}

// Removes every stream of that type and answers true when at least one was removed.
FMX_FUNCTION bool FM_BinaryData_Remove(FmxBinaryData* binary, const FmxQuadChar* type, HostErrorRecord* err) {
  return runOperation<bool>(
      Op::BinaryData_Remove, err,
      [&] {
        return join({{"binary", traceText(binary)}, {"type", traceText(type)}});
      },
      [&](Call& call) {
        auto* b = call.write<BinaryObject>(binary);
        auto* q = call.read<QuadCharObject>(type);
        if (b == nullptr || q == nullptr) return false;
        return std::erase_if(b->ownStreams(), [&](const Stream& s) { return s.type == q->value; }) != 0;
      });
}

// Removes every stream and keeps the container object itself.
FMX_FUNCTION void FM_BinaryData_RemoveAll(FmxBinaryData* binary, HostErrorRecord* err) {
  runOperation<void>(
      Op::BinaryData_RemoveAll, err,
      [&] {
        return join({{"binary", traceText(binary)}});
      },
      [&](Call& call) {
        if (auto* b = call.write<BinaryObject>(binary)) b->ownStreams().clear();
      });
}

// Deletes the container object.
FMX_FUNCTION void FM_BinaryData_Delete(FmxBinaryData* binary, HostErrorRecord* err) {
  deleteOperation<BinaryObject>(Op::BinaryData_Delete, binary, err);
}
