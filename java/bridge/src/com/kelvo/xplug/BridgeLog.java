package com.kelvo.xplug;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.charset.Charset;
import java.util.Date;

/**
 * Writes the bridge's own messages, with stack traces, to standard output and appends them to the
 * module's log file, as the module writes its own lines: the console first, so that a message shows
 * (in fmsim with --log, in a test's output) even when the file cannot be written. Both get the same
 * UTF-8 bytes. Any thread; a failure to write is reported on standard error and never throws.
 */
final class BridgeLog {
    private static final Charset UTF8 = Charset.forName("UTF-8");

    private final String path;

    BridgeLog(String path) {
        this.path = path == null ? "" : path;
    }

    String path() {
        return path;
    }

    void info(String message) {
        write("(Java " + new Date() + ") " + message + System.lineSeparator());
    }

    /** A line from java.util.logging: like {@link #error}, with or without a failure. */
    void entry(String message, Throwable failure) {
        if (failure == null) {
            info(message);
        } else {
            error(message, failure);
        }
    }

    void error(String message, Throwable failure) {
        StringWriter text = new StringWriter();
        PrintWriter printer = new PrintWriter(text);
        printer.print("(Java " + new Date() + ") " + message + System.lineSeparator());
        if (failure != null) {
            failure.printStackTrace(printer);
        }
        printer.flush();
        write(text.toString());
    }

    private synchronized void write(String text) {
        byte[] bytes = text.getBytes(UTF8);
        try {
            PrintStream console = System.out;
            if (console != null) {
                console.write(bytes, 0, bytes.length);
                console.flush();
            }
        } catch (RuntimeException e) {
            // A console the plug-in replaced may throw; the file still gets the message.
        }
        if (path.isEmpty()) {
            return;
        }
        try (OutputStream out = new FileOutputStream(path, true)) {
            out.write(bytes);
        } catch (IOException | RuntimeException e) {
            System.err.print("(Java) Could not append to " + path + ": " + e + System.lineSeparator());
            System.err.flush();
        }
    }
}
