package com.kelvo.xplug;

import java.io.File;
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
 * UTF-8 bytes. The file is written through the module's writer, which keeps it within its size limit
 * for the module's lines and these alike; until the module's natives are bound (the first lines of
 * the bridge's creation) the bridge appends by itself and stops at that limit. Any thread; a failure
 * to write is reported on standard error and never throws.
 */
final class BridgeLog {
    private static final Charset UTF8 = Charset.forName("UTF-8");
    /** The module's size limit of a log file, which the bridge's own appends never pass. */
    private static final long FILE_LIMIT = 10L << 20;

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
        String failure;
        try {
            int error = PluginBridge._appendToLog(path, bytes);
            if (error == 0) {
                return;
            }
            failure = "error code " + error;
        } catch (UnsatisfiedLinkError notBound) {
            appendUntilLimit(bytes);
            return;
        } catch (RuntimeException | OutOfMemoryError e) {
            failure = e.toString();
        }
        System.err.print("(Java) Could not append to " + path + ": " + failure + System.lineSeparator());
        System.err.flush();
    }

    // Before the natives are bound: the file is never taken past the module's limit; once there, the
    // lines go to the console only, and the module's writer starts the file afresh at its next line.
    private void appendUntilLimit(byte[] bytes) {
        File file = new File(path);
        if (file.length() > 0 && file.length() + bytes.length > FILE_LIMIT) {
            return;
        }
        try (OutputStream out = new FileOutputStream(file, true)) {
            out.write(bytes);
        } catch (IOException | RuntimeException e) {
            System.err.print("(Java) Could not append to " + path + ": " + e + System.lineSeparator());
            System.err.flush();
        }
    }
}
