/*
 * Evaluates FileMaker calculation text for the simulated host. evaluateExpression parses the
 * source into a node tree, and an Evaluator walks it recursively: it folds operator chains, runs
 * built-in functions and hands plug-in functions to their registered callbacks. Numbers are
 * Decimals whose scale is capped, and results beyond the host's range become the error value "?".
 * For each plug-in call, CallObjects makes the parameter vector and result as live host objects,
 * and the result is read back once the callback returns. Two thread-local counters track nested
 * evaluations and plug-in calls in progress, and checkPluginThread consults the second; a thrown
 * CalcError becomes the code of the returned EvalOutcome.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "../objects.h"
#include "host_rules.h"
#include "parser.h"

namespace fmsim {
namespace {

using calc::BinaryOp;
using calc::Builtin;
using calc::CalcError;
using calc::Node;

// Digits kept after the point by a division and at most by any other result.
constexpr int32_t kDivisionScale = 20;
constexpr int32_t kMaxScale = 30;
// Evaluations nested through plug-in functions on one thread; deeper means a function that keeps
// evaluating itself.
constexpr int kMaxNestedEvaluations = 16;

// Raised by each NestingGuard, so it counts the evaluateExpression calls active on this thread; a
// plug-in function that evaluates again adds one more.
thread_local int tNestedEvaluations = 0;
// Host calls and plug-in function calls in progress on this thread: FileMaker lets a plug-in evaluate
// and start scripts only on a thread it is calling the plug-in on.
thread_local int tPluginCalls = 0;

// Dates, times and timestamps all keep their moment in the micros field, which the shifting and
// range checks below work on.
bool isMoment(const Value& v) {
  return v.type == kFmxTypeDate || v.type == kFmxTypeTime || v.type == kFmxTypeTimeStamp;
}

// Booleans and moments count as numeric, so comparing either with a number goes through
// Decimal::compare rather than text.
bool isNumeric(const Value& v) {
  return v.type == kFmxTypeNumber || v.type == kFmxTypeBoolean || isMoment(v);
}

// A value with no number view reads as a default-built Decimal instead of failing, so arithmetic
// and comparison go on with it.
Decimal numberOf(const Value& v) {
  return asNumber(v).value_or(Decimal());
}

// Caps the digits after the point at kMaxScale: a product of scale 40 is rounded to 30 digits,
// while one of scale 12 passes unchanged.
Decimal limited(const Decimal& d) {
  return d.scale() > kMaxScale ? d.roundedTo(kMaxScale) : d;
}

// Position and count are clamped to the text, so a request past the end gives a shorter or empty
// slice: with 5 units, position 7 gives nothing, and position 3 with count 10 gives the last 2
// units.
StyledText slice(const StyledText& text, size_t position, size_t count) {
  StyledText out;
  position = std::min(position, text.units.size());
  count = std::min(count, text.units.size() - position);
  out.append(text, position, count);
  return out;
}

// A count argument of Left, Right and Middle: whole, and never below zero.
size_t countOf(const Value& v) {
  // Floored first, so 2.9 counts as 2 and -0.5 floors to -1 and counts as 0.
  Decimal n = numberOf(v).floor();
  if (n.isNegative()) return 0;
  // A count too large for int64 and any count above INT32_MAX are both taken as INT32_MAX, which
  // slice then clamps to the text's length.
  auto value = n.toScaledInt64(0);
  return value ? static_cast<size_t>(std::min<int64_t>(*value, INT32_MAX)) : static_cast<size_t>(INT32_MAX);
}

// A moment shifted by a number of days (dates) or seconds (times, timestamps); "?" off the calendar.
Value shiftedMoment(const Value& moment, const Decimal& amount) {
  // The amount is in days for a date and in seconds for a time or timestamp, so it is scaled to
  // microseconds before the shift.
  int64_t unit = moment.type == kFmxTypeDate ? kMicrosPerDay : kMicrosPerSecond;
  auto delta = (amount * Decimal::fromInt(unit)).toScaledInt64(0);
  // The shift is rounded to whole microseconds; one beyond a quarter of the int64 range is "?", so
  // adding it to moment.micros cannot overflow.
  if (!delta || *delta > INT64_MAX / 4 || *delta < INT64_MIN / 4) return Value::error();
  int64_t micros = moment.micros + *delta;
  // Times are not bound to the calendar and may go negative or past a day; dates and timestamps
  // must stay within days 0 to kLastDay.
  if (moment.type != kFmxTypeTime && (micros < 0 || micros >= (kLastDay + 1) * kMicrosPerDay)) {
    return Value::error();
  }
  return Value::ofMoment(moment.type, micros);
}

// FileMaker's numbers stop at 10^400; a result beyond, like a text beyond what the host keeps in one
// value, is "?" rather than an ever larger value that exhausts memory.
constexpr int64_t kMaxIntegerDigits = Decimal::kMaxIntegerDigits;
// 2^24, that is 16,777,216 UTF-16 units.
constexpr size_t kMaxTextUnits = size_t{1} << 24;

Value numberOrError(Decimal d) {
  return d.beyondHostRange() ? Value::error() : Value::ofNumber(std::move(d));
}

// Used for results built from one text; Concat checks the joined length itself before appending.
Value textOrError(std::u16string units) {
  return units.size() > kMaxTextUnits ? Value::error() : Value::ofText(std::move(units));
}

// 10 to the power n (0 <= n <= Decimal::kMaxExponent), exactly.
Decimal powerOfTen(int64_t n) {
  // The parse result is taken as present, so n must stay in the range above; rounded keeps -p
  // within it through its clamp.
  return *Decimal::parseScientific("1e" + std::to_string(n));
}

// base ^ exponent: exact for whole exponents up to Decimal::kMaxExponent either way, through a double
// otherwise; "?" where there is no real result (a root of a negative number, zero to a negative power)
// or the result is out of range.
Value raised(const Decimal& base, const Decimal& exponent) {
  // An exponent counts as whole only when it converts to int64 and compares equal to that integer,
  // so 2.0 takes the exact path and 2.5 the double path.
  std::optional<int64_t> whole = exponent.toScaledInt64(0);
  if (whole && Decimal::compare(Decimal::fromInt(*whole), exponent) == 0 &&
      *whole >= -Decimal::kMaxExponent && *whole <= Decimal::kMaxExponent) {
    Decimal result = Decimal::fromInt(1);
    Decimal factor = base;
    // Square-and-multiply over the exponent's magnitude: for 3^5, n=5 gives result 3 and factor 9,
    // n=2 gives factor 81, n=1 gives result 243. Each step is capped by limited and checked
    // against the host range, so a huge power stops early with "?".
    for (uint64_t n = static_cast<uint64_t>(*whole < 0 ? -*whole : *whole); n != 0; n >>= 1) {
      if (n & 1) result = limited(result * factor);
      if (n > 1) factor = limited(factor * factor);
      // The factor is checked only while a later step will still use it.
      if (result.beyondHostRange() || (n > 1 && factor.beyondHostRange())) return Value::error();
    }
    if (*whole >= 0) return Value::ofNumber(result.trimmed());
    // For a negative exponent the positive power is inverted at kDivisionScale digits; a division
    // that yields nothing gives "?".
    auto inverse = Decimal::divide(Decimal::fromInt(1), result, kDivisionScale);
    return inverse ? Value::ofNumber(inverse->trimmed()) : Value::error();
  }
  // Fractional or out-of-range exponents go through double; isfinite turns NaN (a negative base to
  // 2.5) and infinities into "?".
  double value = std::pow(base.toDouble(), exponent.toDouble());
  if (!std::isfinite(value)) return Value::error();
  char text[64];
  // Written in scientific form with 16 significant digits, so parseScientific can read the double
  // back; limited then caps its scale.
  std::snprintf(text, sizeof text, "%.15e", value);
  auto decimal = Decimal::parseScientific(text);
  return decimal ? numberOrError(limited(*decimal).trimmed()) : Value::error();
}

// Round ( n ; places ): half away from zero; negative places round to tens, hundreds, ...
Value rounded(const Decimal& number, const Decimal& placesNumber) {
  // Places that do not convert become 0; the clamp keeps p between -kMaxExponent and kMaxScale.
  std::optional<int64_t> places = placesNumber.toScaledInt64(0);
  int64_t p = std::clamp<int64_t>(places.value_or(0), -Decimal::kMaxExponent, kMaxScale);
  if (p >= 0) return Value::ofNumber(number.roundedTo(static_cast<int32_t>(p)).trimmed());
  // Negative places divide by a power of ten, round to whole units and multiply back:
  // Round(1234.5; -2) divides by 100 at scale 1+2=3 to get 12.345, rounds to 12 and gives 1200.
  // Raising the scale by -p keeps that division exact.
  Decimal unit = powerOfTen(-p);
  auto units = Decimal::divide(number, unit, static_cast<int32_t>(number.scale() - p));
  return units ? Value::ofNumber((units->roundedTo(0) * unit).trimmed()) : Value::error();
}

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// FileMaker's Base64Encode breaks its output into lines of 76 characters, each ended by CR LF but the last.
constexpr size_t kBase64LineLength = 76;

std::u16string base64Encode(const std::vector<uint8_t>& bytes) {
  std::u16string out;
  size_t written = 0;
  // Puts CR LF before the 77th, 153rd and every following 76th character, so a break never ends
  // the output.
  auto put = [&](char c) {
    if (written != 0 && written % kBase64LineLength == 0) out += u"\r\n";
    out.push_back(static_cast<char16_t>(c));
    ++written;
  };
  // Each three bytes become four digits, and a final group of one or two bytes is padded with "=":
  // "Ma" is 0x4D6100, which gives "TWE=".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) group |= uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    put(kBase64Digits[group >> 18 & 63]);
    put(kBase64Digits[group >> 12 & 63]);
    put(i + 1 < bytes.size() ? kBase64Digits[group >> 6 & 63] : '=');
    put(i + 2 < bytes.size() ? kBase64Digits[group & 63] : '=');
  }
  return out;
}

// Line breaks and spaces are skipped; anything else that is not Base64, or a wrong length, is nothing.
std::optional<std::vector<uint8_t>> base64Decode(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  uint32_t group = 0;
  int count = 0;
  int padding = 0;
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n' || c == u' ' || c == u'\t') continue;
    int digit = -1;
    // "=" counts as a zero digit so a padded quad still completes; any ordinary digit after it, or
    // a third "=", makes the whole input nothing.
    if (c == u'=') {
      ++padding;
      digit = 0;
    } else if (padding != 0) {
      return std::nullopt;
    } else if (c < 128) {
      const char* found = std::char_traits<char>::find(kBase64Digits, 64, static_cast<char>(c));
      if (found != nullptr) digit = static_cast<int>(found - kBase64Digits);
    }
    if (digit < 0 || padding > 2) return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(digit);
    // Each four digits give up to three bytes; one "=" drops the last byte and two drop the last
    // two, so "TWE=" gives 0x4D 0x61.
    if (++count == 4) {
      bytes.push_back(static_cast<uint8_t>(group >> 16));
      if (padding < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
      if (padding < 1) bytes.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // Digits left over that do not fill a quad mean a wrong length.
  if (count != 0) return std::nullopt;
  return bytes;
}

// The bytes Base64Encode encodes: a container's file (its first stream that is not a name or a size),
// any other value's text as UTF-8.
std::vector<uint8_t> encodedBytes(const Value& value) {
  // A container with no stream other than name and size streams encodes as no bytes, giving empty
  // text.
  if (value.type == kFmxTypeBinary) {
    for (const Stream& stream : value.streams) {
      if (stream.type != fourCharCode("FNAM") && stream.type != fourCharCode("SIZE")) {
        return std::vector<uint8_t>(stream.bytes.begin(), stream.bytes.end());
      }
    }
    return {};
  }
  std::string utf8 = utf16ToUtf8(asText(value).units);
  return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

// Wraps the text in quotes and escapes quotes and backslashes with a backslash: a"b becomes
// "a\"b".
std::u16string quoted(std::u16string_view text) {
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out.push_back(u'\\');
      out.push_back(c);
    } else if (c == u'\r') {
      out.push_back(0x00B6);  // a return is written as the pilcrow
    } else {
      out.push_back(c);
    }
  }
  out.push_back(u'"');
  return out;
}

// Moments are handled before plain numbers: subtracting two moments of one kind gives their
// distance, a moment plus or minus a number shifts it, and a number plus a moment shifts the
// moment. Anything else, such as a number minus a date or a date minus a time, falls through to
// plain decimals via numberOf.
Value arithmetic(BinaryOp op, const Value& left, const Value& right) {
  if (left.isError || right.isError) return Value::error();
  if (op == BinaryOp::Add || op == BinaryOp::Subtract) {
    bool subtract = op == BinaryOp::Subtract;
    if (isMoment(left) && isMoment(right) && subtract && left.type == right.type) {
      // The distance between two moments of a kind: days for dates, seconds otherwise.
      return Value::ofNumber((numberOf(left) - numberOf(right)).trimmed());
    }
    if (isMoment(left) && !isMoment(right)) {
      Decimal amount = numberOf(right);
      return shiftedMoment(left, subtract ? amount.negated() : amount);
    }
    if (isMoment(right) && !isMoment(left) && !subtract) return shiftedMoment(right, numberOf(left));
  }
  Decimal a = numberOf(left);
  Decimal b = numberOf(right);
  switch (op) {
    case BinaryOp::Add:
      return numberOrError(a + b);
    case BinaryOp::Subtract:
      return numberOrError(a - b);
    case BinaryOp::Multiply:
      // Products whose integer part would far exceed the host range are refused before they are
      // built, so a huge product never takes the memory.
      if (a.integerDigitsBound() + b.integerDigitsBound() > 2 * kMaxIntegerDigits + 18) return Value::error();
      return numberOrError(limited(a * b));
    case BinaryOp::Divide: {
      auto quotient = Decimal::divide(a, b, kDivisionScale);
      return quotient ? Value::ofNumber(quotient->trimmed()) : Value::error();
    }
    case BinaryOp::Power:
      return raised(a, b);
    default:
      return Value::error();
  }
}

// Returns -1, 0 or 1. Texts are compared by upper-cased display units in UTF-16 unit order, so
// "abc" equals "ABC".
int compareValues(const Value& left, const Value& right) {
  bool numeric = isNumeric(left) && isNumeric(right);
  if (!numeric && (isNumeric(left) || isNumeric(right))) {
    // A number against a text compares as numbers when the text holds one.
    const Value& text = isNumeric(left) ? right : left;
    // 10 against "9" compares as numbers (10 > 9); 10 against "x" compares "10" with "X" as text.
    numeric = text.type == kFmxTypeText && asNumber(text).has_value();
  }
  if (numeric) return Decimal::compare(numberOf(left), numberOf(right));
  std::u16string a = upperText(displayUnits(left));
  std::u16string b = upperText(displayUnits(right));
  return a < b ? -1 : (a == b ? 0 : 1);
}

// An error on either side gives "?", not a boolean; the default case is greater-or-equal.
Value comparison(BinaryOp op, const Value& left, const Value& right) {
  if (left.isError || right.isError) return Value::error();
  int c = compareValues(left, right);
  switch (op) {
    case BinaryOp::Equal:
      return Value::ofBoolean(c == 0);
    case BinaryOp::NotEqual:
      return Value::ofBoolean(c != 0);
    case BinaryOp::Less:
      return Value::ofBoolean(c < 0);
    case BinaryOp::Greater:
      return Value::ofBoolean(c > 0);
    case BinaryOp::LessEqual:
      return Value::ofBoolean(c <= 0);
    default:
      return Value::ofBoolean(c >= 0);
  }
}

// Owns the host objects of one plug-in function call: the parameter vector (with its elements) and the
// result value. Deletes whichever of them are still alive.
class CallObjects {
 public:
  // Built under one lock. Each item is pushed into the vector before its value is set, so a
  // failing set leaves it owned; an item not yet pushed is destroyed on its own. Any failure
  // destroys the vector, and with it the items already pushed.
  CallObjects(const std::vector<Value>& parameters) {
    ObjectsLock lock;
    vector_ = createLocked<DataVectObject>();
    try {
      for (const Value& p : parameters) {
        auto* item = createLocked<DataObject>(vector_);
        // Owned by the vector from here on, so that deleting the vector deletes it.
        try {
          vector_->items.push_back(item);
        } catch (...) {
          destroyLocked(item);
          throw;
        }
        setValueLocked(item, p);
      }
      result_ = createLocked<DataObject>();
    } catch (...) {
      destroyLocked(vector_);
      throw;
    }
  }
  CallObjects(const CallObjects&) = delete;
  CallObjects& operator=(const CallObjects&) = delete;
  ~CallObjects() {
    ObjectsLock lock;
    // The plug-in may have deleted what it was lent; only what is still alive is deleted here.
    if (auto* v = findAsLocked<DataVectObject>(vector_, Access::Delete, "engine")) destroyLocked(v);
    if (auto* r = findAsLocked<DataObject>(result_, Access::Delete, "engine")) destroyLocked(r);
  }

  // The handle is the HostObject base pointer reinterpreted, which is what the object lookups
  // expect back from a plug-in.
  const FmxDataVect* vectorHandle() const {
    return reinterpret_cast<const FmxDataVect*>(static_cast<HostObject*>(vector_));
  }
  FmxData* resultHandle() const { return reinterpret_cast<FmxData*>(static_cast<HostObject*>(result_)); }

  // The result is copied only if the result object is still alive; if the plug-in deleted it, the
  // call fails with kCalcGeneric.
  Value takeResult() {
    ObjectsLock lock;
    auto* r = findAsLocked<DataObject>(result_, Access::Read, "engine");
    if (r == nullptr) throw CalcError{kCalcGeneric};
    return r->value;
  }

 private:
  DataVectObject* vector_ = nullptr;
  DataObject* result_ = nullptr;
};

// Made once per evaluateExpression; it keeps the Let bindings in scope and the refusals gathered
// along the way.
class Evaluator {
 public:
  explicit Evaluator(const FmxExprEnv* env) : env_(env) {}

  // The calls the host application refused so far, one line each.
  std::vector<std::string>& refusals() { return refusals_; }

  Value eval(const Node& node) {
    switch (node.kind) {
      case Node::Kind::Literal:
        return node.literal;
      case Node::Kind::Variable:
        // Searched from the newest binding back, so an inner Let shadows an outer one of the same
        // name; an unbound name throws kCalcFieldMissing.
        for (auto it = variables_.rbegin(); it != variables_.rend(); ++it) {
          if (it->first == node.name) return it->second;
        }
        throw CalcError{kCalcFieldMissing};
      case Node::Kind::Negate: {
        Value v = eval(*node.children[0]);
        if (v.isError) return v;
        return Value::ofNumber(numberOf(v).negated());
      }
      case Node::Kind::Not: {
        Value v = eval(*node.children[0]);
        // An error stays an error instead of being read as a boolean.
        return v.isError ? v : Value::ofBoolean(!asBoolean(v));
      }
      case Node::Kind::Binary:
        return binary(node);
      case Node::Kind::Builtin:
        return builtin(node);
      case Node::Kind::External:
        return external(node);
      case Node::Kind::Let: {
        // Each binding is pushed before the next is evaluated, so later names may use earlier
        // ones; resizing to mark drops only this Let's bindings.
        size_t mark = variables_.size();
        for (size_t i = 0; i < node.names.size(); ++i) {
          Value bound = eval(*node.children[i]);
          variables_.emplace_back(node.names[i], std::move(bound));
        }
        Value result = eval(*node.children.back());
        variables_.resize(mark);
        return result;
      }
    }
    // Reached only for a node kind outside the cases above.
    throw CalcError{kCalcGeneric};
  }

 private:
  // A chain of one precedence, folded left to right; and/or skip what can no longer change the result.
  Value binary(const Node& node) {
    // An error on the left of and/or comes back as is; otherwise the right side, when evaluated,
    // is reduced to a boolean, so 1 and "x" gives a boolean rather than "x".
    Value left = eval(*node.children[0]);
    for (size_t i = 0; i < node.ops.size(); ++i) {
      BinaryOp op = node.ops[i];
      const Node& next = *node.children[i + 1];
      if (op == BinaryOp::And || op == BinaryOp::Or) {
        if (left.isError) return left;
        bool decided = op == BinaryOp::And ? !asBoolean(left) : asBoolean(left);
        if (decided) {
          left = Value::ofBoolean(op == BinaryOp::Or);
          continue;
        }
        Value right = eval(next);
        left = right.isError ? right : Value::ofBoolean(asBoolean(right));
        continue;
      }
      Value right = eval(next);
      // Other operators fold left to right: 10 - 3 - 2 is (10-3)-2 = 5.
      left = combine(op, left, right);
    }
    return left;
  }

  static Value combine(BinaryOp op, const Value& left, const Value& right) {
    switch (op) {
      case BinaryOp::Xor:
        if (left.isError || right.isError) return Value::error();
        return Value::ofBoolean(asBoolean(left) != asBoolean(right));
      case BinaryOp::Concat: {
        if (left.isError || right.isError) return Value::error();
        StyledText text = asText(left);
        StyledText tail = asText(right);
        if (text.units.size() + tail.units.size() > kMaxTextUnits) return Value::error();
        text.append(tail, 0, tail.units.size());
        return Value::ofText(std::move(text));
      }
      case BinaryOp::Add:
      case BinaryOp::Subtract:
      case BinaryOp::Multiply:
      case BinaryOp::Divide:
      case BinaryOp::Power:
        return arithmetic(op, left, right);
      default:
        return comparison(op, left, right);
    }
  }

  Value argument(const Node& node, size_t index) { return eval(*node.children[index]); }

  Value builtin(const Node& node) {
    switch (node.builtin) {
      // If and Case evaluate only the chosen branch, ahead of the general rule that evaluates
      // every argument; with no else branch the result is empty text.
      case Builtin::If: {
        if (asBoolean(argument(node, 0))) return argument(node, 1);
        return node.children.size() > 2 ? argument(node, 2) : Value::ofText(u"");
      }
      case Builtin::Case: {
        size_t i = 0;
        // Children come in test/result pairs; a leftover odd child is the default.
        for (; i + 1 < node.children.size(); i += 2) {
          if (asBoolean(argument(node, i))) return argument(node, i + 1);
        }
        return i < node.children.size() ? argument(node, i) : Value::ofText(u"");
      }
      default:
        break;
    }
    std::vector<Value> args;
    for (size_t i = 0; i < node.children.size(); ++i) {
      args.push_back(argument(node, i));
      // An error in any argument makes the function "?" at once, and the arguments after it are
      // not evaluated.
      if (args.back().isError) return Value::error();
    }
    switch (node.builtin) {
      case Builtin::Length: {
        // A container's length is the byte total of all its streams, name and size streams
        // included.
        if (args[0].type == kFmxTypeBinary) {
          int64_t total = 0;
          for (const Stream& s : args[0].streams) total += static_cast<int64_t>(s.bytes.size());
          return Value::ofNumber(Decimal::fromInt(total));
        }
        return Value::ofNumber(Decimal::fromInt(static_cast<int64_t>(asText(args[0]).units.size())));
      }
      case Builtin::Upper:
      case Builtin::Lower: {
        StyledText text = asText(args[0]);
        text.units.assign(node.builtin == Builtin::Upper ? upperText(text.units) : lowerText(text.units));
        return Value::ofText(std::move(text));
      }
      case Builtin::Left: {
        StyledText text = asText(args[0]);
        return Value::ofText(slice(text, 0, countOf(args[1])));
      }
      case Builtin::Right: {
        StyledText text = asText(args[0]);
        // n is capped at the text length so the start position cannot go below zero.
        size_t n = std::min(countOf(args[1]), text.units.size());
        return Value::ofText(slice(text, text.units.size() - n, n));
      }
      case Builtin::Middle: {
        StyledText text = asText(args[0]);
        size_t start = countOf(args[1]);
        // Middle counts from 1, with 0 taken as 1: Middle("abcdef"; 2; 3) slices from 1 for 3 and
        // gives "bcd".
        if (start == 0) start = 1;
        return Value::ofText(slice(text, start - 1, countOf(args[2])));
      }
      case Builtin::GetAsText:
        return Value::ofText(asText(args[0]));
      case Builtin::GetAsNumber: {
        // The number view is set as asNumber returns it, so a text with no number gives a number
        // value that has none.
        Value v;
        v.type = kFmxTypeNumber;
        v.number = asNumber(args[0]);
        return v;
      }
      case Builtin::GetAsDate:
      case Builtin::GetAsTime:
      case Builtin::GetAsTimestamp:
        if (args[0].type == kFmxTypeText) {
          // Text reads as FileMaker reads it: empty stays empty, an impossible date is "?".
          int32_t type = node.builtin == Builtin::GetAsDate   ? kFmxTypeDate
                         : node.builtin == Builtin::GetAsTime ? kFmxTypeTime
                                                              : kFmxTypeTimeStamp;
          return momentFromText(args[0].text.units, type);
        }
        break;
      default:
        break;
    }
    // Non-text arguments to the GetAs functions reach the conversions here.
    switch (node.builtin) {
      case Builtin::GetAsDate:
        // floorDiv rounds down to the day's start, also for moments before day 0.
        return Value::ofMoment(kFmxTypeDate, floorDiv(asDateMicros(args[0]), kMicrosPerDay) * kMicrosPerDay);
      case Builtin::GetAsTime:
        return args[0].type == kFmxTypeTime
                   ? args[0]
                   : Value::ofMoment(kFmxTypeTime, args[0].type == kFmxTypeTimeStamp
                                                       ? floorMod(args[0].micros, kMicrosPerDay)
                                                       : asTimeStampMicros(args[0]));
      case Builtin::GetAsTimestamp:
        return Value::ofMoment(kFmxTypeTimeStamp, asTimeStampMicros(args[0]));
      case Builtin::Date: {
        auto day =
            normalizedDay(numberOf(args[2]).floor(), numberOf(args[0]).floor(), numberOf(args[1]).floor());
        // A day that normalizedDay cannot place gives "?".
        return day ? Value::ofMoment(kFmxTypeDate, *day * kMicrosPerDay) : Value::error();
      }
      case Builtin::Time: {
        Decimal seconds = numberOf(args[0]) * Decimal::fromInt(3600) +
                          numberOf(args[1]) * Decimal::fromInt(60) + numberOf(args[2]);
        // Rounded to whole microseconds; the same quarter-int64 bound as shiftedMoment applies,
        // and the time may run past a day.
        auto micros = seconds.toScaledInt64(6);
        if (!micros || *micros > INT64_MAX / 4 || *micros < INT64_MIN / 4) return Value::error();
        return Value::ofMoment(kFmxTypeTime, *micros);
      }
      case Builtin::Timestamp: {
        // The day of the first argument joined with the time of day of the second; a timestamp
        // contributes its micros modulo a day.
        int64_t day = floorDiv(asDateMicros(args[0]), kMicrosPerDay);
        int64_t ofDay =
            args[1].type == kFmxTypeTime || args[1].type == kFmxTypeTimeStamp
                ? (args[1].type == kFmxTypeTime ? args[1].micros : floorMod(args[1].micros, kMicrosPerDay))
                : asTimeStampMicros(args[1]);
        int64_t micros = day * kMicrosPerDay + ofDay;
        if (micros < 0 || micros >= (kLastDay + 1) * kMicrosPerDay) return Value::error();
        return Value::ofMoment(kFmxTypeTimeStamp, micros);
      }
      case Builtin::Abs: {
        Decimal n = numberOf(args[0]);
        return Value::ofNumber(n.isNegative() ? n.negated() : n);
      }
      case Builtin::Int:
        // Truncates toward zero, so -2.7 gives -2.
        return Value::ofNumber(numberOf(args[0]).truncatedTo(0));
      case Builtin::Round:
        return rounded(numberOf(args[0]), numberOf(args[1]));
      case Builtin::Exact:
        // Compares the units only, so case matters and styles do not.
        return Value::ofBoolean(asText(args[0]).units == asText(args[1]).units);
      case Builtin::Quote:
        return textOrError(quoted(asText(args[0]).units));
      case Builtin::Base64Encode:
        return textOrError(base64Encode(encodedBytes(args[0])));
      case Builtin::Base64Decode: {
        auto bytes = base64Decode(asText(args[0]).units);
        if (!bytes) return Value::error();
        // Without a name the bytes are read as UTF-8 text, invalid sequences becoming U+FFFD.
        if (args.size() < 2) return Value::ofText(utf8ToUtf16(std::string(bytes->begin(), bytes->end())));
        // A file in a container: its bytes and its name.
        std::string name = utf16ToUtf8(asText(args[1]).units);
        // The file's bytes come first as a FILE stream, then its name as an FNAM stream.
        return Value::ofStreams(
            {Stream{fourCharCode("FILE"), std::move(*bytes)},
             Stream{fourCharCode("FNAM"), std::vector<uint8_t>(name.begin(), name.end())}});
      }
      default:
        throw CalcError{kCalcGeneric};
    }
  }

  Value external(const Node& node) {
    // An application that does not call the function gives "?" in its place, its parameters unevaluated.
    if (std::optional<std::string> refusal = calc::hostRefusal(node.function, hostApplication())) {
      refusals_.push_back(std::move(*refusal));
      return Value::error();
    }
    std::vector<Value> args;
    // Unlike built-ins, every argument is evaluated and passed on, errors included.
    for (size_t i = 0; i < node.children.size(); ++i) args.push_back(argument(node, i));
    CallObjects objects(args);
    // No lock is held here: the function calls back into the host, maybe evaluating again.
    PluginCallMark call;
    int16_t code = node.function.callback(node.function.functionId, env_, objects.vectorHandle(),
                                          objects.resultHandle());
    // A non-zero code ends the whole evaluation with that code; CallObjects still frees whatever
    // is left alive.
    if (code != 0) throw CalcError{code};
    return objects.takeResult();
  }

  const FmxExprEnv* env_;
  // A stack of Let bindings, newest last.
  std::vector<std::pair<std::u16string, Value>> variables_;
  std::vector<std::string> refusals_;
};

struct NestingGuard {
  NestingGuard() { ++tNestedEvaluations; }
  ~NestingGuard() { --tNestedEvaluations; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

EvalOutcome evaluateExpression(std::u16string_view source, const FmxExprEnv* env) {
  NestingGuard nesting;
  // Checked after the increment, so 16 nested evaluations run and the 17th gets kCalcGeneric; the
  // guard's destructor still takes its count back.
  if (tNestedEvaluations > kMaxNestedEvaluations) return EvalOutcome{kCalcGeneric, Value(), {}, {}};
  Evaluator evaluator(env);
  try {
    calc::NodePtr tree = calc::parseCalculation(source);
    Value value = evaluator.eval(*tree);
    // Refusals come back both on success and on error.
    return EvalOutcome{kCalcOk, std::move(value), {}, std::move(evaluator.refusals())};
  } catch (const CalcError& error) {
    return EvalOutcome{error.code, Value(), error.detail, std::move(evaluator.refusals())};
  }
}

// Paired with leavePluginCall; balanced pairs leave the count at zero once no plug-in call is in
// progress on this thread.
void enterPluginCall() noexcept {
  ++tPluginCalls;
}

void leavePluginCall() noexcept {
  --tPluginCalls;
}

bool pluginCalledOnThisThread() noexcept {
  return tPluginCalls > 0;
}

// Outside any plug-in call on this thread it records a dead-object report with the
// kThreadRuleBreach text and returns false.
bool checkPluginThread(std::string_view operation, const void* address) {
  if (tPluginCalls > 0) return true;
  recordDeadObject(operation, address, std::string(kThreadRuleBreach));
  return false;
}

// Calls a plug-in function without evaluating anything; the mark counts this thread as inside a
// plug-in call while the callback runs.
int16_t callFunction(const RegisteredFunction& function, const FmxExprEnv* env, const FmxDataVect* parameters,
                     FmxData* result) {
  PluginCallMark call;
  return function.callback(function.functionId, env, parameters, result);
}

}  // namespace fmsim
