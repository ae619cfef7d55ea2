/*
 * Turns calculation text into a Node tree by recursive descent, resolving names and checking
 * parameter counts as it goes. The Parser keeps one token of lookahead in current_, pulled from a
 * Lexer that walks the source view by index. Each precedence level calls the next tighter one,
 * from OR and XOR down to unary signs and primary operands, and binary() folds operators of one
 * precedence into a single flat chain node. Let-bound names live on the scope_ stack while their
 * body is parsed. Built-ins come from kBuiltins and everything else from the function registry.
 * Every failure is a thrown CalcError carrying a calculation error code and, for name and count
 * errors, a detail text.
 */
#include "parser.h"

#include <algorithm>
#include <optional>

#include "../function_registry.h"
#include "../objects.h"
#include "fmsim/values.h"

namespace fmsim::calc {
namespace {

constexpr char16_t kPilcrow = 0x00B6;  // FileMaker's ¶, a return
constexpr char16_t kNotEqualSign = 0x2260;
constexpr char16_t kLessEqualSign = 0x2264;
constexpr char16_t kGreaterEqualSign = 0x2265;
// Deeper nesting than this is refused instead of risking the stack.
constexpr int kMaxDepth = 120;

// Return is a ¶ outside quotes; Invalid is any other character no case names, which later fails as
// a missing operand or operator.
enum class Tok {
  End,
  Number,
  Text,
  Name,
  Return,
  Plus,
  Minus,
  Star,
  Slash,
  Caret,
  Amp,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  LParen,
  RParen,
  LBracket,
  RBracket,
  Semicolon,
  Invalid,
};

// text holds a name as written, a number's characters, or a text constant with its escapes already
// resolved.
struct Token {
  Tok kind = Tok::End;
  std::u16string text;
};

// name is upper case because it is compared with the folded name.
struct BuiltinInfo {
  const char16_t* name;
  Builtin id;
  int minArgs;
  int maxArgs;  // -1: no limit
};

// Consulted only when the name is followed by "(", so a bare LENGTH is looked up as a variable or
// function instead; LET and PI are handled separately in name().
constexpr BuiltinInfo kBuiltins[] = {
    {u"LENGTH", Builtin::Length, 1, 1},
    {u"UPPER", Builtin::Upper, 1, 1},
    {u"LOWER", Builtin::Lower, 1, 1},
    {u"LEFT", Builtin::Left, 2, 2},
    {u"RIGHT", Builtin::Right, 2, 2},
    {u"MIDDLE", Builtin::Middle, 3, 3},
    {u"GETASTEXT", Builtin::GetAsText, 1, 1},
    {u"GETASNUMBER", Builtin::GetAsNumber, 1, 1},
    {u"GETASDATE", Builtin::GetAsDate, 1, 1},
    {u"GETASTIME", Builtin::GetAsTime, 1, 1},
    {u"GETASTIMESTAMP", Builtin::GetAsTimestamp, 1, 1},
    {u"DATE", Builtin::Date, 3, 3},
    {u"TIME", Builtin::Time, 3, 3},
    {u"TIMESTAMP", Builtin::Timestamp, 2, 2},
    {u"IF", Builtin::If, 2, 3},
    {u"CASE", Builtin::Case, 2, -1},
    {u"ABS", Builtin::Abs, 1, 1},
    {u"INT", Builtin::Int, 1, 1},
    {u"ROUND", Builtin::Round, 2, 2},
    {u"EXACT", Builtin::Exact, 2, 2},
    {u"QUOTE", Builtin::Quote, 1, 1},
    {u"BASE64ENCODE", Builtin::Base64Encode, 1, 1},
    {u"BASE64DECODE", Builtin::Base64Decode, 1, 2},
};

// FileMaker's Pi: more digits than a result ever shows.
constexpr char kPiDigits[] = "3.14159265358979323846264338327950288";

// Besides ASCII letters, "_" and "$", any code unit from 0xC0 up starts a name, except the
// comparison signs and the multiplication and division signs (0xD7, 0xF7), which must stay
// operators.
bool isNameStart(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' ||
         (c >= 0xC0 && c != kPilcrow && c != kNotEqualSign && c != kLessEqualSign && c != kGreaterEqualSign &&
          c != 0xD7 && c != 0xF7);
}

// Digits and "." may follow the first character, so "a1" and "Table.field" each lex as one name.
bool isNamePart(char16_t c) {
  return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.';
}

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

class Lexer {
 public:
  // Keeps only a view, so the source text must outlive the Lexer.
  explicit Lexer(std::u16string_view source) : s_(source) {}

  // Once the source is used up, each further call returns an End token.
  Token next() {
    skipSpaceAndComments();
    Token t;
    if (at_ >= s_.size()) return t;
    char16_t c = s_[at_];
    // A "." starts a number only when a digit follows, so ".5" is a number and a lone "." is
    // Invalid.
    if (isDigit(c) || (c == u'.' && at_ + 1 < s_.size() && isDigit(s_[at_ + 1]))) return number();
    if (c == u'"') return text();
    if (isNameStart(c)) {
      size_t start = at_;
      while (at_ < s_.size() && isNamePart(s_[at_])) ++at_;
      t.kind = Tok::Name;
      t.text = s_.substr(start, at_ - start);
      return t;
    }
    // The operator character is consumed first, so peekIs looks at the character after it and
    // consumes that only on a match.
    ++at_;
    auto peekIs = [&](char16_t next) {
      if (at_ < s_.size() && s_[at_] == next) {
        ++at_;
        return true;
      }
      return false;
    };
    switch (c) {
      case u'+':
        t.kind = Tok::Plus;
        break;
      case u'-':
        t.kind = Tok::Minus;
        break;
      case u'*':
        t.kind = Tok::Star;
        break;
      case u'/':
        t.kind = Tok::Slash;
        break;
      case u'^':
        t.kind = Tok::Caret;
        break;
      case u'&':
        t.kind = Tok::Amp;
        break;
      case u'=':
        t.kind = Tok::Equal;
        break;
      case kNotEqualSign:
        t.kind = Tok::NotEqual;
        break;
      case kLessEqualSign:
        t.kind = Tok::LessEqual;
        break;
      case kGreaterEqualSign:
        t.kind = Tok::GreaterEqual;
        break;
      case u'<':
        // "<>" is not-equal and "<=" less-or-equal; a "<" followed by anything else stays Less.
        t.kind = peekIs(u'>') ? Tok::NotEqual : peekIs(u'=') ? Tok::LessEqual : Tok::Less;
        break;
      case u'>':
        t.kind = peekIs(u'=') ? Tok::GreaterEqual : Tok::Greater;
        break;
      case u'(':
        t.kind = Tok::LParen;
        break;
      case u')':
        t.kind = Tok::RParen;
        break;
      case u'[':
        t.kind = Tok::LBracket;
        break;
      case u']':
        t.kind = Tok::RBracket;
        break;
      case u';':
        t.kind = Tok::Semicolon;
        break;
      case kPilcrow:
        t.kind = Tok::Return;
        break;
      default:
        t.kind = Tok::Invalid;
        break;
    }
    return t;
  }

 private:
  void skipSpaceAndComments() {
    while (at_ < s_.size()) {
      char16_t c = s_[at_];
      if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0) {
        ++at_;
      } else if (c == u'/' && at_ + 1 < s_.size() && s_[at_ + 1] == u'/') {
        while (at_ < s_.size() && s_[at_] != u'\r' && s_[at_] != u'\n') ++at_;
      } else if (c == u'/' && at_ + 1 < s_.size() && s_[at_ + 1] == u'*') {
        size_t end = s_.find(u"*/", at_ + 2);
        if (end == std::u16string_view::npos) throw CalcError{kCalcUnterminatedComment};
        at_ = end + 2;
      } else {
        return;
      }
    }
  }

  // A second point ends the number, so "1.2.3" lexes as "1.2" and then ".3", and parseAll reports
  // the missing operator.
  Token number() {
    size_t start = at_;
    bool seenPoint = false;
    while (at_ < s_.size() && (isDigit(s_[at_]) || (s_[at_] == u'.' && !seenPoint))) {
      if (s_[at_] == u'.') seenPoint = true;
      ++at_;
    }
    // An exponent: "e" or "E", an optional sign and at least one digit ("1.5e3", "2E-4").
    if (at_ < s_.size() && (s_[at_] == u'e' || s_[at_] == u'E')) {
      // The exponent is taken only if a digit follows "e" and its optional sign; "2e" lexes as the
      // number "2" and then the name "e".
      size_t digitsAt = at_ + 1;
      if (digitsAt < s_.size() && (s_[digitsAt] == u'+' || s_[digitsAt] == u'-')) ++digitsAt;
      if (digitsAt < s_.size() && isDigit(s_[digitsAt])) {
        at_ = digitsAt;
        while (at_ < s_.size() && isDigit(s_[at_])) ++at_;
      }
    }
    return Token{Tok::Number, std::u16string(s_.substr(start, at_ - start))};
  }

  // FileMaker's text constants: \" is a quote, \\ a backslash, \¶ a pilcrow, ¶ a return.
  Token text() {
    // Skips the opening quote. A backslash before any other character is kept as written, so "\n"
    // stays two characters.
    ++at_;
    std::u16string units;
    while (true) {
      if (at_ >= s_.size()) throw CalcError{kCalcUnterminatedText};
      char16_t c = s_[at_++];
      if (c == u'"') break;
      if (c == u'\\' && at_ < s_.size() && (s_[at_] == u'"' || s_[at_] == u'\\' || s_[at_] == kPilcrow)) {
        units.push_back(s_[at_++]);
      } else if (c == kPilcrow) {
        units.push_back(u'\r');
      } else {
        units.push_back(c);
      }
    }
    return Token{Tok::Text, std::move(units)};
  }

  std::u16string_view s_;
  size_t at_ = 0;
};

// Folded before comparing, so "or", "Or" and "OR" are all the operator.
bool isKeyword(const Token& t, std::u16string_view upper) {
  return t.kind == Tok::Name && upperText(t.text) == upper;
}

// Edits (insertions, deletions, substitutions) between two names, letter case aside.
size_t editDistance(std::u16string_view a, std::u16string_view b) {
  const std::u16string x = upperText(a);
  const std::u16string y = upperText(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The first of `names` nearest to `written`, when it is close enough to be a slip: one edit in a name of
// up to four characters, two up to eight, three beyond.
std::optional<std::u16string> nearestName(std::u16string_view written,
                                          const std::vector<std::u16string>& names) {
  // Starting best one above the allowance admits only names within it, and the strict < keeps the
  // first of equally near names. "Lenght" has six characters, so 2 edits are allowed and "LENGTH"
  // at 2 is suggested.
  const size_t allowed = written.size() <= 4 ? 1 : written.size() <= 8 ? 2 : 3;
  std::optional<std::u16string> nearest;
  size_t best = allowed + 1;
  for (const std::u16string& name : names) {
    const size_t distance = editDistance(written, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

class Parser {
 public:
  // Reads the first token so that current_ is always the token being looked at.
  explicit Parser(std::u16string_view source) : lexer_(source) { advance(); }

  NodePtr parseAll() {
    NodePtr root = expression();
    // A surplus ")" at top level is reported as an unbalanced parenthesis rather than a missing
    // operator.
    if (current_.kind == Tok::RParen) throw CalcError{kCalcUnbalancedParenthesis};
    if (current_.kind != Tok::End) throw CalcError{kCalcOperatorMissing};
    return root;
  }

 private:
  void advance() { current_ = lexer_.next(); }

  void expect(Tok kind, int16_t code) {
    if (current_.kind != kind) throw CalcError{code};
    advance();
  }

  // Operators of one precedence form one flat chain node, so that a long sum does not nest deeply.
  static NodePtr binary(BinaryOp op, NodePtr left, NodePtr right) {
    // A new chain node starts when the left operand is no Binary, is closed by parentheses, or
    // holds operators of another precedence. "1 + 2 - 3" becomes one node with children 1, 2, 3
    // and ops Add, Subtract. In "1 * 2 + 3" the Multiply chain becomes the first child of a new
    // Add chain.
    if (left->kind != Node::Kind::Binary || left->chainClosed ||
        precedence(left->ops.front()) != precedence(op)) {
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Binary;
      node->children.push_back(std::move(left));
      left = std::move(node);
    }
    left->ops.push_back(op);
    left->children.push_back(std::move(right));
    return left;
  }

  // Every comparison falls to the default of 2, so "a = b < c" forms one chain; OR and XOR share
  // 0.
  static int precedence(BinaryOp op) {
    switch (op) {
      case BinaryOp::Or:
      case BinaryOp::Xor:
        return 0;
      case BinaryOp::And:
        return 1;
      case BinaryOp::Concat:
        return 3;
      case BinaryOp::Add:
      case BinaryOp::Subtract:
        return 4;
      case BinaryOp::Multiply:
      case BinaryOp::Divide:
        return 5;
      case BinaryOp::Power:
        return 6;
      default:
        return 2;
    }
  }

  // Counts nesting through expression(), NOT and unary signs, and beyond kMaxDepth it throws the
  // generic error. The destructor lowers the count again when an exception unwinds.
  struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) {
      if (++depth > kMaxDepth) throw CalcError{kCalcGeneric};
    }
    ~DepthGuard() { --depth; }
    int& depth;
  };

  NodePtr expression() {
    // Parentheses and each function parameter come through here, so 121 nested brackets are
    // refused.
    DepthGuard guard(depth_);
    return orExpression();
  }

  NodePtr orExpression() {
    NodePtr left = andExpression();
    while (isKeyword(current_, u"OR") || isKeyword(current_, u"XOR")) {
      BinaryOp op = isKeyword(current_, u"OR") ? BinaryOp::Or : BinaryOp::Xor;
      advance();
      left = binary(op, std::move(left), andExpression());
    }
    return left;
  }

  NodePtr andExpression() {
    NodePtr left = notExpression();
    while (isKeyword(current_, u"AND")) {
      advance();
      left = binary(BinaryOp::And, std::move(left), notExpression());
    }
    return left;
  }

  // NOT binds looser than comparisons, so "NOT a = b" negates the whole comparison; "NOT NOT a"
  // recurses once per NOT.
  NodePtr notExpression() {
    if (isKeyword(current_, u"NOT")) {
      DepthGuard guard(depth_);
      advance();
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Not;
      node->children.push_back(notExpression());
      return node;
    }
    return comparison();
  }

  std::optional<BinaryOp> comparisonOp() const {
    switch (current_.kind) {
      case Tok::Equal:
        return BinaryOp::Equal;
      case Tok::NotEqual:
        return BinaryOp::NotEqual;
      case Tok::Less:
        return BinaryOp::Less;
      case Tok::Greater:
        return BinaryOp::Greater;
      case Tok::LessEqual:
        return BinaryOp::LessEqual;
      case Tok::GreaterEqual:
        return BinaryOp::GreaterEqual;
      default:
        return std::nullopt;
    }
  }

  NodePtr comparison() {
    NodePtr left = concatenation();
    while (auto op = comparisonOp()) {
      advance();
      left = binary(*op, std::move(left), concatenation());
    }
    return left;
  }

  // "&" binds looser than "+", so "1 + 2 & 3" parses as (1 + 2) & 3.
  NodePtr concatenation() {
    NodePtr left = additive();
    while (current_.kind == Tok::Amp) {
      advance();
      left = binary(BinaryOp::Concat, std::move(left), additive());
    }
    return left;
  }

  NodePtr additive() {
    NodePtr left = term();
    while (current_.kind == Tok::Plus || current_.kind == Tok::Minus) {
      BinaryOp op = current_.kind == Tok::Plus ? BinaryOp::Add : BinaryOp::Subtract;
      advance();
      left = binary(op, std::move(left), term());
    }
    return left;
  }

  NodePtr term() {
    NodePtr left = power();
    while (current_.kind == Tok::Star || current_.kind == Tok::Slash) {
      BinaryOp op = current_.kind == Tok::Star ? BinaryOp::Multiply : BinaryOp::Divide;
      advance();
      left = binary(op, std::move(left), power());
    }
    return left;
  }

  // "^" binds tighter than "*" and "/" and, like them, runs left to right: 2 ^ 3 ^ 2 is 64.
  NodePtr power() {
    NodePtr left = unary();
    while (current_.kind == Tok::Caret) {
      advance();
      left = binary(BinaryOp::Power, std::move(left), unary());
    }
    return left;
  }

  // Signs bind tighter than "^", so "-2 ^ 2" parses as (-2) ^ 2. A "+" adds no node, but each sign
  // still counts toward the depth.
  NodePtr unary() {
    if (current_.kind == Tok::Minus || current_.kind == Tok::Plus) {
      DepthGuard guard(depth_);
      bool negate = current_.kind == Tok::Minus;
      advance();
      NodePtr operand = unary();
      if (!negate) return operand;
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Negate;
      node->children.push_back(std::move(operand));
      return node;
    }
    return primary();
  }

  // A literal whose token is already consumed.
  static NodePtr constant(Value value) {
    auto node = std::make_unique<Node>();
    node->literal = std::move(value);
    return node;
  }

  NodePtr literal(Value value) {
    auto node = std::make_unique<Node>();
    node->literal = std::move(value);
    advance();
    return node;
  }

  NodePtr primary() {
    switch (current_.kind) {
      case Tok::Number: {
        // A number token holds only ASCII digits, ".", "e", "E" and signs, so narrowing each unit
        // to char loses nothing. An exponent that parseScientific rejects surfaces as a missing
        // operand.
        auto number = Decimal::parseScientific(std::string(current_.text.begin(), current_.text.end()));
        if (!number) throw CalcError{kCalcOperandExpected};
        return literal(Value::ofNumber(*number));
      }
      case Tok::Text:
        return literal(Value::ofText(current_.text));
      case Tok::Return:
        // A ¶ outside quotes is a text of one carriage return.
        return literal(Value::ofText(u"\r"));
      case Tok::LParen: {
        advance();
        NodePtr inner = expression();
        expect(Tok::RParen, kCalcUnbalancedParenthesis);
        // "(a + b) + c" stays two chains; only the operators written side by side join.
        inner->chainClosed = true;
        return inner;
      }
      case Tok::Name:
        return name();
      case Tok::RParen:
      case Tok::End:
      default:
        throw CalcError{kCalcOperandExpected};
    }
  }

  // The token after the name decides: without "(" it is a variable or a parameterless function,
  // with "(" a call.
  NodePtr name() {
    std::u16string written = current_.text;
    std::u16string folded = upperText(written);
    advance();
    if (current_.kind != Tok::LParen) {
      // Searched from the innermost binding outward, so an inner Let shadows an outer one of the
      // same folded name.
      for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
        if (*it == folded) {
          auto node = std::make_unique<Node>();
          node->kind = Node::Kind::Variable;
          node->name = folded;
          return node;
        }
      }
      // PI is recognised only when no Let variable of that name is in scope.
      if (folded == u"PI") return constant(Value::ofNumber(*Decimal::parse(kPiDigits)));
      // A function that takes no parameters is written without brackets, as FileMaker writes them.
      std::optional<RegisteredFunction> function = findFunction(written);
      // An unknown bare name, or a function that needs parameters, is reported as a missing field
      // with the detail text.
      if (!function || function->minArgs > 0)
        throw CalcError{kCalcFieldMissing, unknownNameDetail(written, function, false)};
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::External;
      node->name = written;
      node->function = *function;
      return node;
    }
    // Consumes the "(". Built-ins are matched before the registry, so with brackets a built-in
    // name always means the built-in.
    advance();
    if (folded == u"LET") return let();
    auto node = std::make_unique<Node>();
    node->name = written;
    int minArgs = 0;
    int maxArgs = 0;
    if (const BuiltinInfo* info = findBuiltin(folded)) {
      node->kind = Node::Kind::Builtin;
      node->builtin = info->id;
      minArgs = info->minArgs;
      maxArgs = info->maxArgs;
    } else {
      std::optional<RegisteredFunction> function = findFunction(written);
      if (!function) throw CalcError{kCalcOperatorMissing, unknownNameDetail(written, function, true)};
      node->kind = Node::Kind::External;
      node->function = *function;
      minArgs = function->minArgs;
      maxArgs = function->maxArgs;
    }
    // "F()" keeps no children. An empty parameter, as in "F(1;)", fails in primary() as a missing
    // operand.
    if (current_.kind != Tok::RParen) {
      node->children.push_back(expression());
      while (current_.kind == Tok::Semicolon) {
        advance();
        node->children.push_back(expression());
      }
    }
    if (current_.kind != Tok::RParen) {
      // Text ending inside the brackets is an unbalanced parenthesis; any other stray token, as in
      // "Upper(a b)", is a missing operator.
      throw CalcError{current_.kind == Tok::End ? kCalcUnbalancedParenthesis : kCalcOperatorMissing};
    }
    advance();
    int count = static_cast<int>(node->children.size());
    // "Left("abc")" gives 1 against a minimum of 2 and throws too-few-parameters with the detail
    // "Left takes 2 parameters, 1 given". For a registered function the registered name and its
    // prototype are shown instead.
    if (count < minArgs || (maxArgs >= 0 && count > maxArgs)) {
      const std::u16string shownName = node->kind == Node::Kind::External ? node->function.name : written;
      std::string detail = utf16ToUtf8(shownName) + " takes " + parameterCount(minArgs, maxArgs) + ", " +
                           std::to_string(count) + " given";
      if (node->kind == Node::Kind::External) detail += ": " + utf16ToUtf8(node->function.prototype);
      throw CalcError{count < minArgs ? kCalcTooFewParameters : kCalcTooManyParameters, std::move(detail)};
    }
    return node;
  }

  // (2, -1) gives "at least 2 parameters", (1, 1) "1 parameter" and (1, 2) "1 to 2 parameters".
  static std::string parameterCount(int minArgs, int maxArgs) {
    const auto counted = [](int n) { return std::to_string(n) + (n == 1 ? " parameter" : " parameters"); };
    if (maxArgs < 0) return "at least " + counted(minArgs);
    if (minArgs == maxArgs) return counted(minArgs);
    return std::to_string(minArgs) + " to " + counted(maxArgs);
  }

  // For a name that is no function here (or one that needs parameters, written without them): the
  // registered function whose name is nearest, when one is close enough to be a slip of the keyboard.
  static std::string unknownNameDetail(const std::u16string& written,
                                       const std::optional<RegisteredFunction>& needsParameters,
                                       bool bracketed) {
    // Set only on the bare-name path, where a function was found but needs parameters; the
    // bracketed path always passes none.
    if (needsParameters) {
      return utf16ToUtf8(needsParameters->name) +
             " takes parameters: " + utf16ToUtf8(needsParameters->prototype);
    }
    // Only registered function names are candidates; built-ins and Let variables are never
    // suggested.
    std::vector<RegisteredFunction> functions = registeredFunctions();
    std::vector<std::u16string> names;
    names.reserve(functions.size());
    for (const RegisteredFunction& f : functions) names.push_back(f.name);
    std::string detail =
        bracketed ? "no function is named " + utf16ToUtf8(written)
                  : "no variable, field or function without parameters is named " + utf16ToUtf8(written);
    if (std::optional<std::u16string> nearest = nearestName(written, names)) {
      detail += "; did you mean " + utf16ToUtf8(*nearest) + "?";
    }
    return detail;
  }

  static const BuiltinInfo* findBuiltin(std::u16string_view folded) {
    for (const BuiltinInfo& info : kBuiltins) {
      if (folded == info.name) return &info;
    }
    return nullptr;
  }

  // Let ( name = value ; body ) or Let ( [ name = value ; ... ] ; body ); the "Let (" is consumed.
  NodePtr let() {
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::Let;
    size_t scopeSize = scope_.size();
    bool list = current_.kind == Tok::LBracket;
    if (list) advance();
    while (true) {
      if (current_.kind != Tok::Name) throw CalcError{kCalcOperandExpected};
      std::u16string folded = upperText(current_.text);
      advance();
      expect(Tok::Equal, kCalcOperatorMissing);
      node->children.push_back(expression());
      node->names.push_back(folded);
      scope_.push_back(folded);
      if (!list) break;
      if (current_.kind == Tok::RBracket) {
        advance();
        break;
      }
      expect(Tok::Semicolon, kCalcOperatorMissing);
    }
    if (current_.kind != Tok::Semicolon) {
      // "Let(x = 1)" ends at ")" where the body should start, so it counts as too few parameters.
      throw CalcError{current_.kind == Tok::RParen ? kCalcTooFewParameters : kCalcOperatorMissing};
    }
    advance();
    node->children.push_back(expression());
    // Restores the scope on the normal path, so the bound names are unknown after the Let's
    // closing bracket.
    scope_.resize(scopeSize);
    // A ";" after the body is a third parameter.
    if (current_.kind == Tok::Semicolon) throw CalcError{kCalcTooManyParameters};
    expect(Tok::RParen, kCalcUnbalancedParenthesis);
    return node;
  }

  Lexer lexer_;
  Token current_;
  // Folded names of the Let bindings in force, innermost last.
  std::vector<std::u16string> scope_;
  int depth_ = 0;
};

}  // namespace

NodePtr parseCalculation(std::u16string_view source) {
  // Each call builds its own Parser, so calls share no lexer, scope or depth state.
  return Parser(source).parseAll();
}

}  // namespace fmsim::calc
