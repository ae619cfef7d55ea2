// The calculation engine: the language subset, its error codes, and plug-in functions called through
// their callbacks with parameter-count checks, styles and containers passing through, and nesting.
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

// Fixture shared by every test here: shown() runs one expression and expects success, and
// registerFunction() registers a callback through the same FM_ operations a plug-in uses.
// pluginCall_ is constructed with each test, so the test thread counts as a thread the host is
// calling the plug-in on, which the thread-rule test relies on.
class CalculationTest : public HostTest {
 protected:
  // Evaluates the expression and returns its display text. A nonzero code is recorded as a failure
  // naming the expression and the engine's message, but the text is still returned, so a table of
  // cases keeps running past one bad case.
  std::string shown(const char* expression) {
    fmsim::EvaluationResult r = fmsim::evaluate(expression);
    EXPECT_EQ(r.code, 0) << expression << ": " << r.message;
    return r.text;
  }

  // Registers `callback` under `name` the way a plug-in does, through the FM_ operations.
  int16_t registerFunction(const std::u16string& name, int16_t id, int16_t minArgs, int16_t maxArgs,
                           FmxExternalFunction callback, uint32_t flags = 0) {
    // The four characters XPLG form the plug-in id; the re-registration test checks that
    // registeredFunctions() reports it as fourCharCode("XPLG").
    FmxQuadChar* pluginId = FM_QuadChar_Constructor2('X', 'P', 'L', 'G', &fresh());
    FmxText* nameText = text(name);
    // The prototype is the name followed by "( a )"; parameter-count errors quote it, as in
    // "XP_Join( a )".
    FmxText* prototype = text(name + u"( a )");
    // The registration's result is handed back unchecked so callers can test it, while its error
    // record is expected to stay clear.
    int16_t result = FM_ExprEnv_RegisterExternalFunction(pluginId, id, nameText, prototype, minArgs, maxArgs,
                                                         flags, callback, &fresh());
    EXPECT_EQ(code(), 0);
    // The prototype, name and id objects are deleted straight away. registeredFunctions() still
    // reports the name afterwards, so the registry keeps what it needs of them, and the
    // live-object count can still reach zero.
    FM_Text_Delete(prototype, &fresh());
    FM_Text_Delete(nameText, &fresh());
    FM_QuadChar_Delete(pluginId, &fresh());
    return result;
  }

  // The test thread plays the plug-in inside a call FileMaker makes.
  fmsim::PluginCallMark pluginCall_;
};

// Joins its parameters' texts with "|" and answers with the function id in front.
int16_t FMX_CALL joinParameters(int16_t functionId, const FmxExprEnv*, const FmxDataVect* parameters,
                                FmxData* result) {
  HostErrorRecord err{1, 0};
  // The id becomes one character counted from '0', so ids 0 to 9 show as their digit. For example,
  // id 3 with parameters 2 and "b" yields "3:2|b", and with no parameters just "3:".
  std::u16string joined = std::u16string(1, static_cast<char16_t>(u'0' + functionId)) + u":";
  uint32_t count = FM_DataVect_Size(parameters, &err);
  // Each parameter arrives already evaluated, so xp_join ( 1 + 1 ; "b" ) sees the text "2" first.
  for (uint32_t i = 0; i < count; ++i) {
    const FmxText* t = FM_Data_GetAsText(FM_DataVect_At(parameters, i, &err), &err);
    if (i != 0) joined += u"|";
    joined += fmsim::textUnits(t);
  }
  // The joined units go into a temporary text that is deleted once SetAsText has used it; the
  // result is read after that deletion, so it holds the units itself.
  FmxText* out = FM_Text_Constructor1(&err);
  FM_Text_AssignUnicodeWithLength(out, reinterpret_cast<const uint16_t*>(joined.data()),
                                  static_cast<uint32_t>(joined.size()), &err);
  // The result keeps its own locale, and kFmxTypeText makes the answer plain text.
  FM_Data_SetAsText(result, out, FM_Data_GetLocale(result, &err), kFmxTypeText, &err);
  FM_Text_Delete(out, &err);
  // Any failing FM_ call above becomes the function's return value, which the engine treats as the
  // evaluation's error code, as failWithSeven's 7 shows.
  return static_cast<int16_t>(err.code);
}

// Returns 7 and leaves the result untouched; the registration test expects the evaluation to end
// with exactly this code.
int16_t FMX_CALL failWithSeven(int16_t, const FmxExprEnv*, const FmxDataVect*, FmxData*) {
  return 7;
}

// Gives its first parameter back unchanged, styles and streams included.
int16_t FMX_CALL echoFirst(int16_t, const FmxExprEnv*, const FmxDataVect* parameters, FmxData* result) {
  HostErrorRecord err{1, 0};
  const FmxData* first = FM_DataVect_At(parameters, 0, &err);
  // Containers are copied as binary data so their streams survive. Everything else goes across as
  // text with the source's own locale, and the styles test shows that character styles ride along
  // with that text.
  if (FM_Data_GetNativeType(first, &err) == kFmxTypeBinary) {
    FM_Data_SetBinaryData(result, FM_Data_GetBinaryData(first, &err), true, &err);
  } else {
    FM_Data_SetAsText(result, FM_Data_GetAsText(first, &err), FM_Data_GetLocale(first, &err), kFmxTypeText,
                      &err);
  }
  return static_cast<int16_t>(err.code);
}

// Evaluates its parameter as an expression in the environment it was given: a nested evaluation.
int16_t FMX_CALL evaluateParameter(int16_t, const FmxExprEnv* env, const FmxDataVect* parameters,
                                   FmxData* result) {
  // The first parameter is read as text and evaluated in the same environment, straight into the
  // callback's result object.
  HostErrorRecord err{1, 0};
  const FmxText* expression = FM_Data_GetAsText(FM_DataVect_At(parameters, 0, &err), &err);
  int16_t code = FM_ExprEnv_Evaluate(env, expression, result, &err);
  // An error from the FM_ calls wins; otherwise the inner evaluation's code is returned. A syntax
  // error in the nested text, such as "1 +", therefore reaches the outer caller as
  // kCalcOperandExpected.
  return err.code != 0 ? static_cast<int16_t>(err.code) : code;
}

// Each expression must evaluate cleanly to this exact display text. Worked cases: 1 + 2 * 3 - -4
// is 1 + 6 + 4 = 11; month 13 of 2024 rolls over to 1/1/2025; date numbers count 1/1/0001 as 1, so
// 1/1/1970 is 719163, and a timestamp counts seconds, so 719163 × 86400 = 62135683200; Time ( 1 ;
// 2 ; 3 ) + 60 is 3723 + 60 = 3783 seconds, shown as 1:03:03.
TEST_F(CalculationTest, EvaluatesTheLanguageSubset) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // "abc" = "ABC" gives 1 because = ignores letter case, while Exact does not. 1 / 0 gives "?",
  // and so does any arithmetic on it. Trailing zeros are dropped, so 1.50 * 2 shows 3. 0.1 + 0.2
  // shows 0.3, not the double's 0.30000000000000004. + binds tighter than &, so 1 + 2 & "x" is
  // "3x".
  const Case cases[] = {
      {"Upper(\"abc\") & Length(\"xyz\")", "ABC3"},
      {"Let ( x = 2 ; x * 21 )", "42"},
      {"Let ( [ x = 1 ; y = x + 1 ] ; y * 10 )", "20"},
      {"lower ( \"ÄBC\" ) & UPPER(\"été\")", "äbcÉTÉ"},
      {"\"a\\\"b\\\\c¶d\"", "a\"b\\c\rd"},
      {"\"x\" & ¶ & \"y\"", "x\ry"},
      {"1 + 2 * 3 - -4", "11"},
      {"(1 + 2) * 3", "9"},
      {"0.1 + 0.2", "0.3"},
      {"2 / 3", "0.6666666666666667"},
      {"1 / 0", "?"},
      {"1 / 0 + 1", "?"},
      {"1.50 * 2", "3"},
      {"\"3\" + 1", "4"},
      {"1 + 2 & \"x\"", "3x"},
      {"\"abc\" = \"ABC\"", "1"},
      {"2 ≥ 3 or 1 <> 1", "0"},
      {"1 < 2 and 2 ≤ 2 and 3 ≠ 4 and 3 >= 3 and 4 > 3 and 1 <= 1", "1"},
      {"not 1 = 2", "1"},
      {"If ( 0 ; \"a\" ; \"b\" ) & If ( 1 ; \"c\" )", "bc"},
      {"Case ( 0 ; \"a\" ; 1 ; \"b\" ; \"c\" ) & Case ( 0 ; 1 ; \"d\" )", "bd"},
      {"Left ( \"abcdef\" ; 2 ) & Middle ( \"abcdef\" ; 2 ; 3 ) & Right ( \"abcdef\" ; 10 )", "abbcdabcdef"},
      {"GetAsNumber ( \"a1b2.5\" ) + 0", "12.5"},
      {"GetAsText ( 1.250 ) & \"\"", "1.25"},
      {"Date ( 13 ; 1 ; 2024 )", "1/1/2025"},
      {"Date ( 3 ; 1 ; 2024 ) - 1", "2/29/2024"},
      {"Date ( 1 ; 2 ; 2024 ) - Date ( 1 ; 1 ; 2024 )", "1"},
      {"Time ( 25 ; 0 ; 0 )", "25:00:00"},
      {"Time ( 1 ; 2 ; 3 ) + 60", "1:03:03"},
      {"Timestamp ( Date ( 1 ; 2 ; 2024 ) ; Time ( 3 ; 4 ; 5 ) )", "1/2/2024 3:04:05 AM"},
      {"GetAsNumber ( Date ( 1 ; 1 ; 1970 ) )", "719163"},
      {"GetAsNumber ( Timestamp ( Date ( 1 ; 1 ; 1970 ) ; 0 ) )", "62135683200"},
      {"Round ( 2.345 ; 2 ) & \" \" & Int ( -2.7 ) & \" \" & Abs ( -3 )", "2.35 -2 3"},
      {"/* note */ 1 + // rest of line\n 1", "2"},
  };
  // EXPECT rather than ASSERT lets every case run, and the expression is streamed so a failure
  // names it.
  for (const Case& c : cases) EXPECT_EQ(shown(c.expression), c.expected) << c.expression;
}

// Text reads as month/day/year, and as hours and minutes with optional seconds and AM or PM.
// 2/29/2023 fails because 2023 has no leap day, "13:00 PM" and "25:99" are refused, and "12:30 am"
// is half past midnight. A bare number reads as a date number. Empty text gives empty, which the
// appended "|" makes visible.
TEST_F(CalculationTest, TextReadsAsDatesAndTimesTheWayFileMakerReadsIt) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  const Case cases[] = {
      {"GetAsDate ( \"2/29/2024\" )", "2/29/2024"},
      {"GetAsDate ( \"2/29/2023\" )", "?"},
      {"GetAsDate ( \"13/1/2024\" )", "?"},
      {"GetAsDate ( \"1/32/2024\" )", "?"},
      {"GetAsDate ( \"tomorrow\" )", "?"},
      {"GetAsDate ( \"\" ) & \"|\"", "|"},
      {"GetAsDate ( \"719163\" )", "1/1/1970"},
      {"GetAsTime ( \"12:30 PM\" )", "12:30:00"},
      {"GetAsTime ( \"12:30 am\" )", "0:30:00"},
      {"GetAsTime ( \"1:05:09 PM\" )", "13:05:09"},
      {"GetAsTime ( \"13:00 PM\" )", "?"},
      {"GetAsTime ( \"25:99\" )", "?"},
      {"GetAsTime ( \"\" ) & \"|\"", "|"},
      {"GetAsTimestamp ( \"1/2/2024 1:30:00 PM\" )", "1/2/2024 1:30:00 PM"},
      {"GetAsTimestamp ( \"1/2/2024 0:00:05\" )", "1/2/2024 12:00:05 AM"},
      {"GetAsTimestamp ( GetAsText ( Timestamp ( Date ( 7 ; 4 ; 2026 ) ; Time ( 23 ; 59 ; 59.5 ) ) ) )",
       "7/4/2026 11:59:59.5 PM"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.expression), c.expected) << c.expression;
}

// Round with negative places rounds to tens, hundreds and so on, with halves going away from zero:
// -155 becomes -160, 5 becomes 10 and 149 becomes 100. ^ groups from the left, so 2 ^ 3 ^ 2 is
// (2^3)^2 = 64 rather than 512. Unary minus binds tighter, so -2 ^ 2 is 4, and 2 * 3 ^ 2 is 18.
TEST_F(CalculationTest, NumbersPowersAndTextFunctions) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // In the Let chain, each of the ten steps from b to k multiplies the length by four, 4^10 =
  // 1048576 times in all, which passes the size limit and gives "?". The last Base64 case encodes
  // 58 bytes: 57 make 76 characters and the last byte 4 more, and the expected 82 holds 2 units
  // beyond those 80.
  const Case cases[] = {
      {"Round ( 123.456 ; -1 )", "120"},
      {"Round ( -155 ; -1 ) & \" \" & Round ( 149 ; -2 ) & \" \" & Round ( 5 ; -1 )", "-160 100 10"},
      {"Round ( 1.5 ; -400 )", "0"},
      {"1.5e3 + 2E-2 + 1e+1", "1510.02"},
      {"2 ^ 10 & \" \" & 2 ^ -2 & \" \" & 2 ^ 3 ^ 2 & \" \" & -2 ^ 2", "1024 0.25 64 4"},
      {"2 * 3 ^ 2", "18"},
      {"9 ^ 0.5", "3"},
      {"(-8) ^ ( 1 / 3 )", "?"},
      {"0 ^ -1", "?"},
      {"10 ^ 400 = 1e400", "1"},
      // Beyond FileMaker's 10^400, and texts beyond what one value holds, are "?", never a value that
      // grows until memory runs out.
      {"1e400 * 10", "?"},
      {"10 ^ 401", "?"},
      {"-9e400 - 1e400", "?"},
      {"1e-400 * 1e-10", "0"},
      // Found by fuzz_calculation: powers of powers once took minutes to reach a number no one can use.
      {"Round ( 246.4560; -Round ( 246.4560; -1 ) ^ + - 1 ) ^Round ( 242.4560; -1 ) ^  Round ( 246.4560; "
       "-Round ( 246.4560; -1 ) ^ + - 1 ) ^Round ( 242.4560; -1 ) ^  + - 42+ - 42",
       "?"},
      {"Let ( [ a = \"xxxxxxxxxxxxxxxxx\" ; b = a & a & a & a ; c = b & b & b & b ; d = c & c & c & c ; e = "
       "d & d & d "
       "& d ; f = e & e & e & e ; g = f & f & f & f ; h = g & g & g & g ; i = h & h & h & h ; j = i & i & i "
       "& i ; "
       "k = j & j & j & j ] ; Length ( k ) )",
       "?"},
      // The engine's values share their units; changing one (Upper, Lower, an appended tail, the same
      // text appended to itself) leaves the others as they were.
      {"Let ( x = \"Shared Units Of Text\" ; Upper ( x ) & x & Lower ( x ) & x )",
       "SHARED UNITS OF TEXTShared Units Of Textshared units of textShared Units Of Text"},
      {"Let ( x = \"Shared Units Of Text\" ; Left ( x ; 20 ) & x & Upper ( Right ( x ; 20 ) ) & x & x )",
       "Shared Units Of TextShared Units Of TextSHARED UNITS OF TEXTShared Units Of TextShared Units Of "
       "Text"},
      {"Pi", "3.1415926535897932"},
      {"Round ( Pi ; 4 )", "3.1416"},
      {"Exact ( \"abc\" ; \"abc\" ) & Exact ( \"abc\" ; \"ABC\" ) & ( \"abc\" = \"ABC\" )", "101"},
      {"Quote ( \"say \\\"hi\\\" \\\\ now\" & ¶ )", "\"say \\\"hi\\\" \\\\ now¶\""},
      {"Base64Encode ( \"Hello, Zürich\" )", "SGVsbG8sIFrDvHJpY2g="},
      {"Base64Decode ( \"SGVsbG8sIFrDvHJpY2g=\" )", "Hello, Zürich"},
      {"Base64Decode ( \"SGVsbG8\" )", "?"},
      {"Base64Decode ( \"SGV$bG8=\" )", "?"},
      {"Base64Decode ( \"aGk=\" ; \"hi.txt\" )", "hi.txt"},
      {"Base64Encode ( Base64Decode ( \"AAEC/w==\" ; \"b.bin\" ) )", "AAEC/w=="},
      {"Length ( Base64Encode ( Left ( \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" ; 57 "
       ") & \"y\" ) )",
       "82"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.expression), c.expected) << c.expression;
}

// Each bad expression must give its code, together with the standard message calcErrorMessage
// gives for that code. An unknown function name counts as a missing operator and an unknown bare
// name as a missing field; a Let name is out of scope after its closing bracket.
TEST_F(CalculationTest, SyntaxErrorsGiveFileMakersCodes) {
  struct Case {
    const char* expression;
    int16_t code;
  };
  const Case cases[] = {
      {"1 +", fmsim::kCalcOperandExpected},
      {"", fmsim::kCalcOperandExpected},
      {"\"abc", fmsim::kCalcUnterminatedText},
      {"(1 + 2", fmsim::kCalcUnbalancedParenthesis},
      {"1 + 2)", fmsim::kCalcUnbalancedParenthesis},
      {"Length ( \"a\"", fmsim::kCalcUnbalancedParenthesis},
      {"1 2", fmsim::kCalcOperatorMissing},
      {"NoSuchFunction ( 1 )", fmsim::kCalcOperatorMissing},
      {"Length ( )", fmsim::kCalcTooFewParameters},
      {"Length ( 1 ; 2 )", fmsim::kCalcTooManyParameters},
      {"Let ( x = 1 )", fmsim::kCalcTooFewParameters},
      {"x + 1", fmsim::kCalcFieldMissing},
      {"Let ( x = 1 ; x ) + x", fmsim::kCalcFieldMissing},
      {"1 /* open", fmsim::kCalcUnterminatedComment},
  };
  for (const Case& c : cases) {
    fmsim::EvaluationResult r = fmsim::evaluate(c.expression);
    EXPECT_EQ(r.code, c.code) << c.expression;
    EXPECT_EQ(r.message, fmsim::calcErrorMessage(c.code));
  }
  // 5000 open brackets are refused with the generic code rather than the unbalanced-parenthesis
  // one, so the depth limit is met before the missing closing brackets are.
  std::string deep(5000, '(');
  EXPECT_EQ(fmsim::evaluate(deep + "1").code, fmsim::kCalcGeneric) << "refused, not a stack overflow";
  // A flat chain of 20000 additions is long but not deep, and must still evaluate: 0 plus 20000
  // ones is 20000.
  std::string longSum = "0";
  for (int i = 0; i < 20000; ++i) longSum += "+1";
  EXPECT_EQ(shown(longSum.c_str()), "20000");
}

// XP_Join takes one or two parameters. XP_Any takes zero or more, since -1 as the maximum sets no
// upper limit. Names match in any letter case.
TEST_F(CalculationTest, PluginFunctionsGetTheirParametersAndParameterCountsAreEnforced) {
  EXPECT_EQ(registerFunction(u"XP_Join", 3, 1, 2, joinParameters), 0);
  EXPECT_EQ(registerFunction(u"XP_Any", 4, 0, -1, joinParameters), 0);
  EXPECT_EQ(shown("XP_Join ( \"a\" )"), "3:a");
  EXPECT_EQ(shown("xp_join ( 1 + 1 ; \"b\" ) & \"!\""), "3:2|b!");
  EXPECT_EQ(shown("XP_Any ( )"), "4:");
  EXPECT_EQ(shown("XP_Any ( 1 ; 2 ; 3 ; 4 ; 5 )"), "4:1|2|3|4|5");
  EXPECT_EQ(shown("XP_Any & \"!\""), "4:!") << "a function without required parameters needs no brackets";
  EXPECT_EQ(fmsim::evaluate("XP_Join & 1").code, fmsim::kCalcFieldMissing) << "one with required ones does";
  EXPECT_EQ(fmsim::evaluate("XP_Join ( )").code, fmsim::kCalcTooFewParameters);
  EXPECT_EQ(fmsim::evaluate("XP_Join ( 1 ; 2 ; 3 )").code, fmsim::kCalcTooManyParameters);
  EXPECT_EQ(fmsim::totalLiveCount(), 0) << "the engine deletes what it made for each call";

  // The same name again, in other letters, replaces the function.
  EXPECT_EQ(registerFunction(u"xp_JOIN", 5, 0, 0, failWithSeven), 0);
  // The replaced entry keeps its place at the front and the list stays at two entries, but the
  // entry takes the new spelling, id and callback.
  std::vector<fmsim::RegisteredFunction> functions = fmsim::registeredFunctions();
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].name, u"xp_JOIN");
  EXPECT_EQ(functions[0].functionId, 5);
  EXPECT_EQ(functions[0].pluginId, fmsim::fourCharCode("XPLG"));
  // With minimum and maximum now both 0, an empty call passes the count check and reaches
  // failWithSeven.
  EXPECT_EQ(fmsim::evaluate("XP_Join ( )").code, 7) << "the plug-in's own code ends the evaluation";
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

// A wrong parameter count names the function and its prototype; a name that is no function names the
// registered one nearest to it, when one is near enough to be a slip.
TEST_F(CalculationTest, ErrorsNameTheFunctionItsPrototypeAndTheNearestName) {
  // Registration results are not checked here. The details below quote the "( a )" prototype that
  // registerFunction gives every function; built-in functions have no prototype to quote.
  registerFunction(u"XP_Join", 3, 1, 2, joinParameters);
  registerFunction(u"XP_Any", 4, 0, -1, joinParameters);
  registerFunction(u"XP_Needs", 5, 2, -1, joinParameters);
  registerFunction(u"XP_Version", 6, 0, 0, joinParameters);
  struct Case {
    const char* expression;
    int16_t code;
    std::string detail;
  };
  // The wording follows the limits: a range for 1 to 2, "at least" when the maximum is -1, a
  // single number when minimum and maximum are equal, and the singular for 1.
  const Case cases[] = {
      {"XP_Join ( )", fmsim::kCalcTooFewParameters, "XP_Join takes 1 to 2 parameters, 0 given: XP_Join( a )"},
      {"xp_join ( 1 ; 2 ; 3 )", fmsim::kCalcTooManyParameters,
       "XP_Join takes 1 to 2 parameters, 3 given: XP_Join( a )"},
      {"XP_Needs ( 1 )", fmsim::kCalcTooFewParameters,
       "XP_Needs takes at least 2 parameters, 1 given: XP_Needs( a )"},
      {"XP_Version ( 1 )", fmsim::kCalcTooManyParameters,
       "XP_Version takes 0 parameters, 1 given: XP_Version( a )"},
      {"Left ( \"a\" )", fmsim::kCalcTooFewParameters, "Left takes 2 parameters, 1 given"},
      {"Length ( 1 ; 2 )", fmsim::kCalcTooManyParameters, "Length takes 1 parameter, 2 given"},
      // Letter case does not count, and the first registered of equally near names is named.
      {"xp_jion ( 1 )", fmsim::kCalcOperatorMissing, "no function is named xp_jion; did you mean XP_Join?"},
      {"XP_An ( 1 )", fmsim::kCalcOperatorMissing, "no function is named XP_An; did you mean XP_Any?"},
      {"XP_Vrsion", fmsim::kCalcFieldMissing,
       "no variable, field or function without parameters is named XP_Vrsion; did you mean XP_Version?"},
      {"XP_Join", fmsim::kCalcFieldMissing, "XP_Join takes parameters: XP_Join( a )"},
      // Too far from every name for a slip.
      {"XP_Jumble ( 1 )", fmsim::kCalcOperatorMissing, "no function is named XP_Jumble"},
      {"Frobnicate ( 1 )", fmsim::kCalcOperatorMissing, "no function is named Frobnicate"},
      // Other errors of these codes have nothing to add.
      {"1 2", fmsim::kCalcOperatorMissing, ""},
      {"Let ( x = 1 )", fmsim::kCalcTooFewParameters, ""},
  };
  // Both the code and the detail are checked; the detail is empty where the code has nothing more
  // to say.
  for (const Case& c : cases) {
    fmsim::EvaluationResult r = fmsim::evaluate(c.expression);
    EXPECT_EQ(r.code, c.code) << c.expression;
    EXPECT_EQ(r.detail, c.detail) << c.expression;
  }
}

// Each application calls only the functions its rules allow by their flags; a refused call gives "?"
// without reaching the plug-in, and says why.
TEST_F(CalculationTest, TheHostApplicationCallsOnlyTheFunctionsItsRulesAllow) {
  // The refusal messages print the flags. kDisplay alone is 0x0000FF00, and the missing bits named
  // are 0x1 for evaluating on the server, 0x4 for Windows, 0x8 for the server and 0x10 for iOS.
  // XP_Web's 0x0000FF41 leaves 0x40 for kFmxWebDirectCompatible.
  constexpr uint32_t kDisplay = kFmxDisplayInAllDialogs;
  registerFunction(u"XP_Desktop", 1, 0, 1, joinParameters, kDisplay);
  registerFunction(u"XP_Server", 2, 0, 1, joinParameters, kDisplay | kFmxMayEvaluateOnServer);
  registerFunction(u"XP_WinOnly", 3, 0, 1, joinParameters,
                   kDisplay | kFmxMayEvaluateOnServer | kFmxWinCompatible);
  registerFunction(u"XP_Web", 4, 0, 1, joinParameters,
                   kDisplay | kFmxMayEvaluateOnServer | kFmxWebDirectCompatible);
  registerFunction(u"XP_ServerOnly", 5, 0, 1, joinParameters, kFmxServerCompatible);
  struct Case {
    uint8_t appType;
    const char* function;
    // Holds the one message expected in r.refusals for this case.
    std::string refusal;  // empty: called
  };
  // XP_Desktop, which sets no compatibility bit, is called by Pro and Go alike. XP_WinOnly and
  // XP_Web, which set some, are refused where the bit the message names is missing.
  const Case cases[] = {
      {kFmxAppPro, "XP_Desktop", ""},
      {kFmxAppDeveloper, "XP_WinOnly", ""},
      {kFmxAppRuntime, "XP_Web",
       "a FileMaker runtime does not call XP_Web: its flags 0x0000FF41 lack 0x00000004 "
       "(COMPATIBLE_WINDOWS); the calculation gets \"?\" in its place"},
      {kFmxAppServer, "XP_Desktop",
       "FileMaker Server does not call XP_Desktop: its flags 0x0000FF00 lack "
       "0x00000001 (MAY_EVALUATE_ON_SERVER); the calculation gets \"?\" in its place"},
      {kFmxAppServer, "XP_Server", ""},
      {kFmxAppServer, "XP_WinOnly",
       "FileMaker Server does not call XP_WinOnly: its flags 0x0000FF05 lack "
       "0x00000008 (COMPATIBLE_SERVER); the calculation gets \"?\" in its place"},
      // The server's compatibility bit alone does not allow a call on the server.
      {kFmxAppServer, "XP_ServerOnly",
       "FileMaker Server does not call XP_ServerOnly: its flags 0x00000008 lack "
       "0x00000001 (MAY_EVALUATE_ON_SERVER); the calculation gets \"?\" in its "
       "place"},
      {kFmxAppWebPublishing, "XP_Web", ""},
      {kFmxAppWebPublishing, "XP_Desktop",
       "FileMaker's web publishing does not call XP_Desktop: its flags "
       "0x0000FF00 lack 0x00000001 (MAY_EVALUATE_ON_SERVER); the calculation "
       "gets \"?\" in its place"},
      {kFmxAppMobile, "XP_Desktop", ""},
      {kFmxAppMobile, "XP_WinOnly",
       "FileMaker Go does not call XP_WinOnly: its flags 0x0000FF05 lack 0x00000010 "
       "(COMPATIBLE_IOS); the calculation gets \"?\" in its place"},
  };
  for (const Case& c : cases) {
    fmsim::setHostApplication(c.appType);
    // The parameter is itself a call of XP_Server, so a refused outer call shows that its argument
    // is not evaluated either.
    const std::string expression = std::string(c.function) + " ( XP_Server ( \"p\" ) ) & \"!\"";
    SCOPED_TRACE(expression + " in application " + std::to_string(c.appType));
    // Clearing first and tracing only around evaluate leaves just this evaluation's FM_ calls in
    // the trace.
    fmsim::clearTrace();
    fmsim::setTracing(true);
    fmsim::EvaluationResult r = fmsim::evaluate(expression);
    fmsim::setTracing(false);
    // A refusal is not an error: the code stays 0 and the whole text becomes "?", without the
    // appended "!".
    EXPECT_EQ(r.code, 0);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.refusals.empty());
      EXPECT_EQ(r.text.substr(r.text.size() - 1), "!");
      EXPECT_FALSE(fmsim::traceOperations().empty());
    } else {
      EXPECT_EQ(r.text, "?");
      ASSERT_EQ(r.refusals.size(), 1u);
      EXPECT_EQ(r.refusals[0], c.refusal);
      // Neither the function nor its parameter's function was called: no FM_ call was made for them.
      EXPECT_TRUE(fmsim::traceOperations().empty());
    }
  }
  // Restores kFmxAppPro, so the application set by the last case does not carry into later tests.
  fmsim::setHostApplication(kFmxAppPro);
}

// Each case is wrong in exactly one way compared with a valid registration, and none of them may
// end up registered.
TEST_F(CalculationTest, RegistrationRefusesFunctionsThatCouldNeverBeCalled) {
  FmxQuadChar* id = FM_QuadChar_Constructor2('X', 'P', 'L', 'G', &fresh());
  FmxText* name = text(u"XP_Bad");
  FmxText* empty = text(u"");
  struct Refused {
    const char* what;
    FmxText* name;
    int16_t minArgs, maxArgs;
    FmxExternalFunction callback;
  };
  const Refused cases[] = {
      {"no callback", name, 0, 1, nullptr},
      {"maximum below the minimum", name, 2, 1, joinParameters},
      {"negative minimum", name, -1, 1, joinParameters},
      {"empty name", empty, 0, 1, joinParameters},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    // Refused through the result, as FileMaker does; the error record stays clear.
    EXPECT_EQ(FM_ExprEnv_RegisterExternalFunction(id, 1, c.name, name, c.minArgs, c.maxArgs, 0, c.callback,
                                                  &fresh()),
              fmsim::kOperandRefused);
    EXPECT_EQ(code(), 0);
  }
  EXPECT_TRUE(fmsim::registeredFunctions().empty());
  FM_Text_Delete(empty, &fresh());
  FM_Text_Delete(name, &fresh());
  FM_QuadChar_Delete(id, &fresh());
}

// A missing description object fails through the error record, unlike the refusals in the previous
// test, which come back through the result.
TEST_F(CalculationTest, RegistrationWithADescriptionKeepsItAndRefusesAMissingOne) {
  FmxQuadChar* id = FM_QuadChar_Constructor2('X', 'P', 'L', 'G', &fresh());
  FmxText* name = text(u"XP_Said");
  FmxText* description = text(u"Joins its parameters");
  // nullptr goes where the description goes, and the name again serves as the prototype.
  FM_ExprEnv_RegisterExternalFunctionEx(id, 1, name, name, nullptr, 0, 1, 0, joinParameters, &fresh());
  EXPECT_NE(code(), 0) << "no description object";
  // The missing object is misuse, which the strict host reports as well as refusing it.
  EXPECT_EQ(fmsim::takeDeadObjectReports().size(), 1u);
  EXPECT_TRUE(fmsim::registeredFunctions().empty());
  FM_ExprEnv_RegisterExternalFunctionEx(id, 1, name, name, description, 0, 1, 0, joinParameters, &fresh());
  EXPECT_EQ(code(), 0);
  const std::vector<fmsim::RegisteredFunction> functions = fmsim::registeredFunctions();
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].description, u"Joins its parameters");
  // The function registered with id 1 answers "1:a".
  EXPECT_EQ(shown("XP_Said(\"a\")"), "1:a");
  FM_Text_Delete(description, &fresh());
  FM_Text_Delete(name, &fresh());
  FM_QuadChar_Delete(id, &fresh());
}

// bold is face 256 on "a", with "b" plain. The vector holds the styled text and a container with
// one FILE stream of three bytes, and that container is the reference the echoed one is compared
// with.
TEST_F(CalculationTest, StylesAndContainersPassThroughFunctionsAndOperators) {
  registerFunction(u"XP_Echo", 1, 1, 1, echoFirst);
  fmsim::CharStyle bold;
  bold.face = 256;
  FmxData* styled = fmsim::makeTextData(u"ab", {bold, fmsim::CharStyle{}});
  FmxData* container = fmsim::makeContainerData({{fmsim::fourCharCode("FILE"), {9, 8, 7}}});
  FmxDataVect* parameters = fmsim::makeDataVect({styled, container});

  // One result object takes both evaluations in turn and is deleted once at the end.
  FmxData* result = FM_Data_Constructor1(&fresh());
  // Styled text in, styled text out, through Upper and with more text appended by the & operator.
  registerFunction(
      u"XP_First", 2, 0, 0, [](int16_t, const FmxExprEnv*, const FmxDataVect*, FmxData* r) -> int16_t {
        HostErrorRecord err{1, 0};
        fmsim::CharStyle b;
        b.face = 256;
        FmxData* source = fmsim::makeTextData(u"ab", {b, fmsim::CharStyle{}});
        FM_Data_SetAsText(r, FM_Data_GetAsText(source, &err), FM_Data_GetLocale(r, &err), kFmxTypeText, &err);
        fmsim::deleteData(source);
        return static_cast<int16_t>(err.code);
      });
  // Upper changes the letters but keeps each unit's style, and the "c" appended by & comes with
  // none, so the styles per unit are faces 256, 0 and 0.
  EXPECT_EQ(fmsim::evaluateInto(u"Upper ( XP_Echo ( XP_First ( ) ) ) & \"c\"", nullptr, result), 0);
  EXPECT_EQ(fmsim::textUnits(result), u"ABc");
  std::vector<fmsim::CharStyle> styles = fmsim::textStyles(result);
  EXPECT_EQ(styles[0].face, 256);
  EXPECT_EQ(styles[1].face, 0);
  EXPECT_EQ(styles[2].face, 0);

  // Like XP_First, this function copies from a container that it then deletes.
  registerFunction(u"XP_File", 3, 0, 0,
                   [](int16_t, const FmxExprEnv*, const FmxDataVect*, FmxData* r) -> int16_t {
                     HostErrorRecord err{1, 0};
                     FmxData* source = fmsim::makeContainerData({{fmsim::fourCharCode("FILE"), {9, 8, 7}}});
                     FM_Data_SetBinaryData(r, FM_Data_GetBinaryData(source, &err), true, &err);
                     fmsim::deleteData(source);
                     return static_cast<int16_t>(err.code);
                   });
  // Let and If pass the container on without turning it into text, so its streams match the
  // reference container's.
  EXPECT_EQ(fmsim::evaluateInto(u"Let ( c = XP_Echo ( XP_File ( ) ) ; If ( 1 ; c ) )", nullptr, result), 0);
  EXPECT_EQ(fmsim::containerStreams(result),
            fmsim::containerStreams(FM_DataVect_At(parameters, 1, &fresh())));
  EXPECT_EQ(fmsim::evaluate("Length ( XP_File ( ) )").text, "3");

  FM_Data_Delete(result, &fresh());
  // Deleting the vector must also remove styled and container, which are never deleted on their
  // own, for the live count to reach zero.
  fmsim::deleteDataVect(parameters);
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

// fmsimCurrentEnvironment attaches the host context set just before to env, and every nested
// evaluation below runs in that environment.
TEST_F(CalculationTest, EvaluateThroughTheHostOperationsNestsAndUsesTheCurrentEnvironment) {
  registerFunction(u"XP_Eval", 1, 1, 1, evaluateParameter);
  FmxExprEnv* env = FM_ExprEnv_Constructor1(&fresh());
  fmsim::setHostContext(fmsim::HostContext{"Invoices.fmp12", "Main", "Invoices"});
  EXPECT_EQ(fmsim::fmsimCurrentEnvironment(env), 0);
  EXPECT_TRUE(fmsim::hasContext(env));
  EXPECT_EQ(fmsim::environmentContext(env).fileName, "Invoices.fmp12");

  // After the C++ escapes, the outer calculation passes the text XP_Eval ( "6 * 7" ) & "!" to
  // XP_Eval, which evaluates it. That calls XP_Eval again on 6 * 7, so the answer is 42 followed
  // by "!".
  FmxText* expression = text(u"XP_Eval ( \"XP_Eval ( \\\"6 * 7\\\" ) & \\\"!\\\"\" )");
  FmxData* result = FM_Data_Constructor1(&fresh());
  EXPECT_EQ(FM_ExprEnv_Evaluate(env, expression, result, &fresh()), 0);
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(fmsim::displayText(result), "42!");

  // The inner "1 +" fails, and evaluateParameter hands its code back as the outer evaluation's
  // code.
  FmxText* broken = text(u"XP_Eval ( \"1 +\" )");
  EXPECT_EQ(FM_ExprEnv_Evaluate(env, broken, result, &fresh()), fmsim::kCalcOperandExpected);
  EXPECT_EQ(fmsim::displayText(result), "42!") << "a failed evaluation leaves the result alone";

  // With a failure code set, fmsimCurrentEnvironment returns that code and gives the environment
  // no context; setting 0 again restores success.
  fmsim::setCurrentEnvironmentFailure(401);
  FmxExprEnv* other = FM_ExprEnv_Constructor1(&fresh());
  EXPECT_EQ(fmsim::fmsimCurrentEnvironment(other), 401);
  EXPECT_FALSE(fmsim::hasContext(other));
  fmsim::setCurrentEnvironmentFailure(0);

  // A null environment is misuse: the error record gets kHostErrorFailure, and exactly one misuse
  // message is logged.
  FM_ExprEnv_Evaluate(nullptr, expression, result, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  EXPECT_EQ(takeMisuse(), std::vector<std::string>{"FM_ExprEnv_Evaluate: null"});
  for (FmxText* t : {expression, broken}) FM_Text_Delete(t, &fresh());
  FM_Data_Delete(result, &fresh());
  for (FmxExprEnv* e : {env, other}) FM_ExprEnv_Delete(e, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

// A plug-in function that deletes the result object of the evaluation that called it (as a careless
// clean-up would) must not make the host write into freed memory.
int16_t FMX_CALL deleteOuterResult(int16_t, const FmxExprEnv*, const FmxDataVect* parameters, FmxData*) {
  HostErrorRecord err{1, 0};
  const FmxData* handle = FM_DataVect_At(parameters, 0, &err);
  auto address = static_cast<uintptr_t>(std::stoull(fmsim::displayText(handle)));
  FM_Data_Delete(reinterpret_cast<FmxData*>(address), &err);
  // The callback's own result is left unset and it returns 0, so the failure can only come from
  // the host noticing the deleted result.
  return 0;
}

TEST_F(CalculationTest, AResultDeletedDuringTheEvaluationIsNotWritten) {
  registerFunction(u"XP_Drop", 1, 1, 1, deleteOuterResult);
  FmxExprEnv* env = FM_ExprEnv_Constructor1(&fresh());
  FmxData* result = FM_Data_Constructor1(&fresh());
  // The result's address is written into the expression as a decimal number for XP_Drop to read
  // back.
  std::u16string source =
      u"XP_Drop ( " + fmsim::utf8ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(result))) + u" )";
  FmxText* expression = text(source);
  // The evaluation ends with kHostErrorFailure and a misuse message instead of writing the answer.
  // result is not deleted again below, since XP_Drop already deleted it, and the live count still
  // reaches zero.
  FM_ExprEnv_Evaluate(env, expression, result, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure);
  EXPECT_EQ(takeMisuse(), std::vector<std::string>{"FM_ExprEnv_Evaluate: deleted Data"});
  FM_Text_Delete(expression, &fresh());
  FM_ExprEnv_Delete(env, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

// FileMaker's thread rules: evaluating is allowed only on a thread FileMaker is calling the plug-in on.
// A breach is reported like a call on a dead object, and the evaluation still happens.
TEST_F(CalculationTest, EvaluationOnAThreadFileMakerIsNotCallingIsReported) {
  // XP_Eval makes the worker's evaluation contain a nested one, so a single report shows that only
  // the outer call is checked against the thread rule.
  registerFunction(u"XP_Eval", 1, 1, 1, evaluateParameter);
  FmxExprEnv* env = FM_ExprEnv_Constructor1(&fresh());
  FmxText* expression = text(u"XP_Eval ( \"6 * 7\" )");
  FmxData* result = FM_Data_Constructor1(&fresh());

  // The worker captures env, expression and result by reference and uses its own error record;
  // join() finishes it before result is read on the test thread.
  std::thread worker([&] {
    HostErrorRecord err{1, 0};
    EXPECT_FALSE(fmsim::pluginCalledOnThisThread());
    EXPECT_EQ(FM_ExprEnv_Evaluate(env, expression, result, &err), 0);
    EXPECT_EQ(err.code, 0);
  });
  worker.join();
  EXPECT_EQ(fmsim::displayText(result), "42");
  // The report gives the operation, the environment's address and kThreadRuleBreach as its reason.
  std::vector<fmsim::DeadObjectReport> reports = fmsim::deadObjectReports();
  ASSERT_EQ(reports.size(), 1u) << "the nested evaluation runs inside the engine's call of XP_Eval";
  EXPECT_EQ(reports[0].operation, "FM_ExprEnv_Evaluate");
  EXPECT_EQ(reports[0].address, env);
  EXPECT_EQ(reports[0].reason, fmsim::kThreadRuleBreach);

  // On the test's own thread, inside the call it plays, nothing is reported.
  fmsim::clearDeadObjectReports();
  // pluginCall_ marks this thread as one the host is calling the plug-in on, so the same
  // evaluation is not reported here.
  EXPECT_EQ(FM_ExprEnv_Evaluate(env, expression, result, &fresh()), 0);
  EXPECT_TRUE(fmsim::deadObjectReports().empty());

  FM_Text_Delete(expression, &fresh());
  FM_Data_Delete(result, &fresh());
  FM_ExprEnv_Delete(env, &fresh());
}

}  // namespace
