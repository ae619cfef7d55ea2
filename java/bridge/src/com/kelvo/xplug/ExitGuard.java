package com.kelvo.xplug;

/**
 * What a plug-in's calls of {@code System.exit}, {@code Runtime.exit} and {@code Runtime.halt} become.
 * The plug-in's class loader turns each such call in the plug-in's classes (and in the libraries packed
 * with them) into a call of the method here of the same name as it loads the class, and each one refuses
 * with a {@link SecurityException}: the function call fails with its message, as for any exception, and
 * FileMaker, whose process the plug-in runs in, goes on. Public only so that the plug-in's classes can
 * reach it; plug-in code has no reason to call it.
 */
public final class ExitGuard {
    private ExitGuard() {}

    /** In place of {@code System.exit(status)}: always throws. */
    public static void exit(int status) {
        throw refusal("System.exit", status);
    }

    /** In place of {@code runtime.exit(status)}: always throws. */
    public static void exit(Runtime runtime, int status) {
        throw refusal("Runtime.exit", status);
    }

    /** In place of {@code runtime.halt(status)}: always throws. */
    public static void halt(Runtime runtime, int status) {
        throw refusal("Runtime.halt", status);
    }

    private static SecurityException refusal(String call, int status) {
        return new SecurityException("A plug-in may not end FileMaker's process: " + call + "(" + status
                                     + ") was refused");
    }
}
