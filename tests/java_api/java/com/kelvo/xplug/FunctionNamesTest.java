package com.kelvo.xplug;

import static com.kelvo.xplug.ApiTestRunner.expectEqual;

/** Which names a calculation can call, and FileMaker's own function names, as the registry checks them. */
public final class FunctionNamesTest {
    private FunctionNamesTest() {}

    public static void checkNamesACalculationReadsAreCallable() {
        String[] callable = {"XPEx_Add", "_private", "a", "Text.Reverse", "Trailing.", "x1", "Gr\u00fc\u00dfe",
                             "\u4e2d\u6587", "Andy", "Order", "Nothing", "Get2"};
        for (String name : callable) {
            expectEqual(null, FunctionNames.whyNotCallable(name), name);
        }
    }

    public static void checkNamesACalculationCannotReadAreRefusedWithTheReason() {
        String[][] cases = {
            {null, "the name is empty"},
            {"", "the name is empty"},
            {"Has Blank", "the name holds a blank"},
            {"Tab\there", "the name holds a blank"},
            {"No\u00a0Break", "the name holds a blank"},
            {"Paren(", "the name holds \"(\""},
            {"Close)", "the name holds \")\""},
            {"Plus+", "the name holds \"+\""},
            {"Minus-", "the name holds \"-\""},
            {"Amp&", "the name holds \"&\""},
            {"Semi;colon", "the name holds \";\""},
            {"Quote\"d", "the name holds \"\"\""},
            {"Less<", "the name holds \"<\""},
            {"Pilcrow\u00b6", "the name holds \"\u00b6\""},
            {"Times\u00d7", "the name holds \"\u00d7\""},
            {"Unequal\u2260", "the name holds \"\u2260\""},
            {"$variable", "the name holds \"$\""},
            {"Bell\u0007", "the name holds the character U+0007"},
            {"Zero\u0000", "the name holds the character U+0000"},
            {"9Lives", "the name starts with a digit"},
            {".Dot", "the name starts with \".\""},
            {"and", "\"and\" is an operator"},
            {"OR", "\"OR\" is an operator"},
            {"Xor", "\"Xor\" is an operator"},
            {"not", "\"not\" is an operator"},
        };
        for (String[] c : cases) {
            expectEqual(c[1], FunctionNames.whyNotCallable(c[0]), String.valueOf(c[0]));
        }
    }

    public static void checkFileMakersOwnFunctionsAreKnownInAnyLetterCase() {
        expectEqual(false, FunctionNames.builtinListMissing(), "the list is in the bridge's jar");
        String[][] cases = {
            {"Upper", "Upper"}, {"UPPER", "Upper"}, {"get", "Get"}, {"let", "Let"}, {"pi", "Pi"},
            {"jsonsetelement", "JSONSetElement"}, {"Base64Decode", "Base64Decode"}, {"While", "While"},
            {"XPEx_Upper", null}, {"Uppers", null}, {"Get.Value", null},
        };
        for (String[] c : cases) {
            expectEqual(c[1], FunctionNames.builtinNamed(c[0]), c[0]);
        }
    }
}
