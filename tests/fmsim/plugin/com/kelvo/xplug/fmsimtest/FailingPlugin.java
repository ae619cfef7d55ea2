package com.kelvo.xplug.fmsimtest;

import com.kelvo.xplug.FunctionRegistry;
import com.kelvo.xplug.Plugin;
import com.kelvo.xplug.PluginException;
import com.kelvo.xplug.XFunction;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.logging.Logger;
import java.util.regex.Pattern;

/**
 * Functions that fail the ways plug-in functions fail, for fmsim's reports of them: an exception of the
 * JDK's with a message of two lines, an exception with a cause, an error code of the function's own
 * choice, a line logged through java.util.logging, and a chatty library's flood of such lines. With the environment variable FMSIMTEST_REFUSE
 * set, the plug-in refuses to start: its init throws.
 */
public class FailingPlugin implements Plugin {
    private static final Logger LOGGER = Logger.getLogger("com.kelvo.xplug.fmsimtest");

    @Override
    public String pluginId() {
        return "FAIL";
    }

    @Override
    public short init(FunctionRegistry functions) throws Exception {
        String refusal = System.getenv("FMSIMTEST_REFUSE");
        if (refusal != null) {
            throw new IllegalStateException("refusing to start: " + refusal);
        }
        return 0;
    }

    /** Compiles a regular expression: an unclosed group throws PatternSyntaxException. */
    @XFunction(name = "FT_Pattern", prototype = "pattern")
    public String pattern(String pattern) {
        return Pattern.compile(pattern).pattern();
    }

    /** Throws an exception whose cause says what went wrong. */
    @XFunction(name = "FT_Chained", prototype = "file")
    public String chained(String file) {
        throw new IllegalStateException("cannot read the settings",
                new UncheckedIOException(new IOException("no such file: " + file)));
    }

    /** Answers FileMaker with an error code of its own and says why. */
    @XFunction(name = "FT_Refuse", prototype = "pattern")
    public String refuse(String pattern) throws PluginException {
        throw new PluginException(11, "bad pattern: " + pattern);
    }

    /** Logs a warning through java.util.logging and succeeds. */
    @XFunction(name = "FT_Warn", prototype = "text")
    public String warn(String text) {
        LOGGER.warning("warned about " + text);
        return text;
    }

    /** Offered on the desktop only: FileMaker Server and web publishing do not call it. */
    @XFunction(name = "FT_Desktop", prototype = "text", flags = FunctionRegistry.DISPLAY_IN_ALL_DIALOGS)
    public String desktop(String text) {
        return text;
    }

    /** Logs {@code count} numbered lines of {@code size} characters each, as a chatty library does. */
    @XFunction(name = "FT_Chatter", prototype = "count ; size")
    public String chatter(int count, int size) {
        StringBuilder filler = new StringBuilder();
        for (int i = 0; i < size; i++) {
            filler.append('c');
        }
        for (int i = 0; i < count; i++) {
            LOGGER.info("chatter " + i + " " + filler);
        }
        return Integer.toString(count);
    }
}
