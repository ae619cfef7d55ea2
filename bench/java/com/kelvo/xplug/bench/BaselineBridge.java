package com.kelvo.xplug.bench;

/**
 * The least a Java function can cost: a method with the bridge's doFunction signature that returns at
 * once, and ones that also read one text (or one container's bytes) through a native and write it back,
 * as an echo must. The benchmarks upcall them through JNI to weigh the relay's own work against the bare
 * upcalls; the natives are the benchmark's own and do only the JNI side of a value's way (no host).
 */
public final class BaselineBridge {
    // The id its jar's plugin-options starts with, which xplug-jar looks for in the class named by
    // pluginClassName.
    static final String PLUGIN_ID = "XPBB";

    public BaselineBridge() {
    }

    public short doFunction(short functionId, long[] parameters, long result, boolean unused, long startScript,
                            long environment) {
        return 0;
    }

    public short doEcho(short functionId, long[] parameters, long result, boolean unused, long startScript,
                        long environment) {
        writeText(result, readText(parameters[0]));
        return 0;
    }

    // The same for container bytes: one array read through a native and one written back.
    public short doBytes(short functionId, long[] parameters, long result, boolean unused, long startScript,
                         long environment) {
        writeBytes(result, readBytes(parameters[0]));
        return 0;
    }

    static native String readText(long data);

    static native void writeText(long data, String text);

    static native byte[] readBytes(long data);

    static native void writeBytes(long data, byte[] bytes);
}
