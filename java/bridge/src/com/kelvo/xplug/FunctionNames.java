package com.kelvo.xplug;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Collections;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;

/**
 * The names a plug-in function may have. A calculation reads a function's name as a run of letters,
 * digits, "_" and ".", starting with a letter or "_"; it reads "and", "or", "xor" and "not" as operators;
 * and it calls FileMaker's own function of a name before any plug-in function of that name. FileMaker
 * does not tell names apart by letter case. FileMaker's own functions are listed in the bridge's
 * resource {@value #BUILTIN_LIST}, read once, at the first question about them. Any thread.
 */
final class FunctionNames {
    /** The resource, beside this class, that lists FileMaker's own functions; xplug-jar reads it too. */
    static final String BUILTIN_LIST = "builtin-functions.txt";

    private static final String[] OPERATOR_WORDS = {"and", "or", "xor", "not"};

    // Folded name to the name as FileMaker spells it; empty when the resource is missing.
    private static Map<String, String> builtins;
    private static boolean builtinsMissing;

    private FunctionNames() {}

    /** The form under which two names FileMaker takes for one are equal. */
    static String folded(String name) {
        return name.toUpperCase(Locale.ROOT);
    }

    /**
     * Why a calculation cannot call a function of this name, as a phrase ("the name holds a blank"),
     * or null when it can.
     */
    static String whyNotCallable(String name) {
        if (name == null || name.isEmpty()) {
            return "the name is empty";
        }
        for (String word : OPERATOR_WORDS) {
            if (word.equalsIgnoreCase(name)) {
                return "\"" + name + "\" is an operator";
            }
        }
        for (int i = 0; i < name.length(); ) {
            int c = name.codePointAt(i);
            boolean first = i == 0;
            if (!Character.isLetter(c) && c != '_' && (first || !((c >= '0' && c <= '9') || c == '.'))) {
                if (first && c >= '0' && c <= '9') {
                    return "the name starts with a digit";
                }
                if (first && c == '.') {
                    return "the name starts with \".\"";
                }
                if (Character.isWhitespace(c) || Character.isSpaceChar(c)) {
                    return "the name holds a blank";
                }
                if (Character.isISOControl(c) || !Character.isDefined(c) || Character.getType(c) == Character.FORMAT) {
                    return "the name holds the character U+" + String.format("%04X", c);
                }
                return "the name holds \"" + new String(Character.toChars(c)) + "\"";
            }
            i += Character.charCount(c);
        }
        return null;
    }

    /** FileMaker's own function of this name, spelt as FileMaker spells it, or null. */
    static String builtinNamed(String name) {
        return name == null ? null : builtins().get(folded(name));
    }

    /** Whether the list of FileMaker's own functions could not be read (then no name is one of them). */
    static boolean builtinListMissing() {
        builtins();
        synchronized (FunctionNames.class) {
            return builtinsMissing;
        }
    }

    private static synchronized Map<String, String> builtins() {
        if (builtins == null) {
            Map<String, String> read = readBuiltins();
            builtinsMissing = read == null;
            builtins = read == null ? Collections.<String, String>emptyMap() : read;
        }
        return builtins;
    }

    // Read as bytes and split by hand: readers and their decoders would cost start-up time. The list is
    // the bridge loader's own resource, beside this class.
    private static Map<String, String> readBuiltins() {
        String resource = FunctionNames.class.getName().replace('.', '/');
        resource = resource.substring(0, resource.lastIndexOf('/') + 1) + BUILTIN_LIST;
        byte[] bytes;
        try {
            bytes = FunctionAnnotations.ownResource(FunctionNames.class.getClassLoader(), resource);
        } catch (IOException failure) {
            return null;
        }
        if (bytes == null) {
            return null;
        }
        String text = new String(bytes, StandardCharsets.UTF_8);
        Map<String, String> read = new HashMap<String, String>(512);
        for (int start = 0; start < text.length(); ) {
            int end = text.indexOf('\n', start);
            if (end < 0) {
                end = text.length();
            }
            String name = text.substring(start, end).trim();
            if (!name.isEmpty() && name.charAt(0) != '#') {
                read.put(folded(name), name);
            }
            start = end + 1;
        }
        return read;
    }
}
