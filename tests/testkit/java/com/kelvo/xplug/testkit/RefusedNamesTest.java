package com.kelvo.xplug.testkit;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.kelvo.xplug.FunctionRegistry;
import com.kelvo.xplug.Plugin;
import com.kelvo.xplug.PluginContext;
import com.kelvo.xplug.PluginFunction;
import com.kelvo.xplug.XFunction;
import com.kelvo.xplug.testing.PluginTestHost;
import com.kelvo.xplug.types.FMData;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

/**
 * A plug-in whose functions no calculation could call: two of one name (also in another letter case,
 * also one annotated and one registered in init), names of FileMaker's own functions, and names a
 * calculation cannot read. Those are refused with a line each in the log; the others are registered.
 */
public class RefusedNamesTest {
    private static final String PLUGIN = HostilePlugin.class.getName();

    public static class HostilePlugin implements Plugin {
        final List<Short> initAnswers = new ArrayList<Short>();

        @Override
        public String pluginId() {
            return "HSTL";
        }

        @Override
        public short init(FunctionRegistry functions) {
            initAnswers.add(functions.register("hostile_fine", "", 0, 0, 0, constant("init's")));
            initAnswers.add(functions.register("Semi;colon", "", 0, 0, 0, constant("semicolon")));
            initAnswers.add(functions.register("Hostile_Init", "", 0, 0, 0, constant("init")));
            return 0;
        }

        private static PluginFunction constant(final String text) {
            return new PluginFunction() {
                @Override
                public short invoke(FMData[] parameters, FMData result, PluginContext context) throws Exception {
                    result.setAsString(text);
                    return 0;
                }
            };
        }

        @XFunction(name = "Hostile_Twice")
        public String first() {
            return "first";
        }

        @XFunction(name = "Hostile_Twice")
        public String second() {
            return "second";
        }

        @XFunction(name = "HOSTILE_CASE")
        public String caseUpper() {
            return "upper case";
        }

        @XFunction(name = "Hostile_Case")
        public String caseMixed() {
            return "mixed case";
        }

        @XFunction(name = "Hostile_Fine")
        public String fine() {
            return "fine";
        }

        @XFunction(name = "Hostile.Dotted")
        public String dotted() {
            return "dotted";
        }

        @XFunction(name = "Gr\u00fc\u00dfe_Ok")
        public String letters() {
            return "letters";
        }

        @XFunction(name = "Upper")
        public String upper(String text) {
            return text;
        }

        @XFunction(name = "get")
        public String get(String text) {
            return text;
        }

        @XFunction(name = "Has Blank")
        public String blank() {
            return "";
        }

        @XFunction(name = "Paren(")
        public String paren() {
            return "";
        }

        @XFunction(name = "Plus+")
        public String plus() {
            return "";
        }

        @XFunction(name = "9Lives")
        public String digit() {
            return "";
        }

        @XFunction(name = "And")
        public String operator() {
            return "";
        }

        @XFunction(name = "")
        public String empty() {
            return "";
        }
    }

    @Test
    public void namesNoCalculationCouldCallAreRefusedAndTheOthersRegistered() throws Exception {
        try (PluginTestHost host = PluginTestHost.start(HostilePlugin.class, "HSTL1nnYn")) {
            assertEquals(Arrays.asList("Gr\u00fc\u00dfe_Ok", "HOSTILE_CASE", "Hostile.Dotted", "Hostile_Fine",
                                       "Hostile_Twice", "Hostile_Init"),
                         host.getFunctionNames());
            assertEquals(Arrays.asList(FunctionRegistry.NOT_REGISTERED, FunctionRegistry.NOT_REGISTERED, (short) 5),
                         host.plugin(HostilePlugin.class).initAnswers);

            // The function registered first keeps the name, in any letter case.
            assertEquals("first", host.call("Hostile_Twice").getText());
            assertEquals("upper case", host.evaluate("Hostile_Case").getText());
            assertEquals("fine", host.evaluate("hostile_fine").getText());
            // The names accepted are names a calculation calls.
            assertEquals("dotted letters", host.evaluate("Hostile.Dotted & \" \" & Gr\u00fc\u00dfe_Ok").getText());
            assertEquals("ABC", host.evaluate("Upper(\"abc\")").getText());

            String log = host.log();
            String[][] refusals = {
                {"Hostile_Twice", "second()",
                 "the function \"Hostile_Twice\" of " + PLUGIN + ".first() has that name already"},
                {"Hostile_Case", "caseMixed()", "the function \"HOSTILE_CASE\" of " + PLUGIN
                                                + ".caseUpper() has that name already (letter case does not count)"},
                {"hostile_fine", "", "the function \"Hostile_Fine\" of " + PLUGIN + ".fine() has that name already"},
                {"Upper", "upper(String)", "FileMaker's own function Upper has that name"},
                {"get", "get(String)", "FileMaker's own function Get has that name"},
                {"Has Blank", "blank()", "a calculation cannot call it (the name holds a blank)"},
                {"Paren(", "paren()", "a calculation cannot call it (the name holds \"(\")"},
                {"Plus+", "plus()", "a calculation cannot call it (the name holds \"+\")"},
                {"9Lives", "digit()", "a calculation cannot call it (the name starts with a digit)"},
                {"And", "operator()", "a calculation cannot call it (\"And\" is an operator)"},
                {"", "empty()", "a calculation cannot call it (the name is empty)"},
                {"Semi;colon", "", "a calculation cannot call it (the name holds \";\")"},
            };
            for (String[] refusal : refusals) {
                String line = "The function \"" + refusal[0] + "\" of "
                              + (refusal[1].isEmpty() ? PLUGIN + "$" : PLUGIN + "." + refusal[1]);
                int at = log.indexOf(line);
                assertTrue(line + " in " + log, at >= 0);
                int end = log.indexOf('\n', at);
                String whole = log.substring(at, end < 0 ? log.length() : end);
                assertTrue(whole, whole.contains(" is not registered: " + refusal[2]));
            }
        }
    }
}
