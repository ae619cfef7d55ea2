package com.kelvo.xplug.testing;

/**
 * The simulated FileMaker host of the test kit's native library: its desktop, its host driver and its
 * values. Values cross as handles (the host's object addresses); whoever makes one deletes it, or hands
 * it to {@link #call} or {@link #evaluate}, which take it over. Called from the test's thread only.
 */
final class HostNatives {
    /** What {@link #call} answers when no function of the name is registered. */
    static final int NO_SUCH_FUNCTION = 0x10000;

    private HostNatives() {}

    // ---- The host and its plug-in.

    /**
     * Fills the desktop (the user's documents folder, the shared application-data folder, the temporary
     * folder and the Java runtime at {@code javaHome}) and loads the packed module. Null when loaded,
     * else the reason.
     */
    static native String load(String modulePath, String javaHome, String documents, String appData, String temp);

    /** The module image (without a jar) of the build that made this library: beside it, or in the kit. */
    static native String moduleImage();

    /**
     * Writes a jar holding only a manifest ({@code manifest}: key, value, key, value, ...) and packs it
     * onto the module image, as xplug-jar and xplug-pack do. Null when written, else the reason.
     */
    static native String packManifest(String image, String jar, String output, String[] manifest);

    /** The module's answer to FileMaker's string query {@code id} (128 name, 129 help, 131 options). */
    static native String pluginString(int id);

    /** Starts the plug-in as FileMaker application {@code appType}; the module's start-up answer. */
    static native int startup(int appType);

    static native void idle();

    static native void shutdown();

    /** The misuse the host saw since the last time it was asked (each as fmsim prints it), cleared. */
    static native String[] takeMisuse();

    /** The scripts the plug-in started, in order, each as "FILE / SCRIPT" and " (PARAMETER)" when it gave one. */
    static native String[] scriptStarts();

    /** The names of the functions registered with the host, in registration order. */
    static native String[] functionNames();

    /** The host's meaning of an error code. */
    static native String errorMessage(int code);

    // ---- Calls: both take {@code arguments} over and leave the answer in {@code result}.

    /** Calls the registered function {@code name} as FileMaker does; its error code, 0 for success. */
    static native int call(String name, long[] arguments, long result);

    /** Evaluates a calculation in the host's current context; its error code, 0 for success. */
    static native int evaluate(String calculation, long result);

    // ---- Values. Each maker returns a new data value, 0 when the host refused the input.

    static native long makeEmpty();

    /** {@code styles} is empty or holds four ints per unit: font, face, size and RGBA color. */
    static native long makeText(String text, int[] styles);

    static native long makeNumber(String decimal);

    static native long makeBoolean(boolean value);

    static native long makeDate(int year, int month, int day);

    static native long makeTime(long hour, int minute, int second);

    static native long makeTimeStamp(int year, int month, int day, long hour, int minute, int second);

    /** One stream per type (four characters packed into an int, the first in the high byte). */
    static native long makeContainer(int[] types, byte[][] streams);

    static native void deleteData(long data);

    // ---- Reading a data value.

    static native int nativeType(long data);

    static native String text(long data);

    /** Four ints per unit of {@link #text}: font, face, size and RGBA color. */
    static native int[] textStyles(long data);

    /** The number view as an exact decimal text; empty when the value has none. */
    static native String numberText(long data);

    static native String displayText(long data);

    static native int[] streamTypes(long data);

    static native byte[] streamBytes(long data, int index);
}
