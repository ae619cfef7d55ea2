package com.kelvo.xplug;

import java.lang.reflect.Method;

/**
 * A stand-in bridge for the VM hosting tests that ends the whole process at start-up, as a plug-in may
 * through reflection: XPLUG_END_MODE "halt=N" calls Runtime.halt(N), "exit=N" calls System.exit(N).
 * Reflection is what a plug-in would use to get past checks of its own calls.
 */
public final class PluginBridge {
    private static PluginBridge shared;

    public static synchronized PluginBridge sharedInstance(String bundlePathString, String bridgeVersion,
                                                           short applicationType, String logpath) {
        if (shared == null) {
            shared = new PluginBridge();
        }
        return shared;
    }

    public short fmxInit(short apiVersion, String versionString, long instanceID, boolean unsafeCalls,
                         long cStartScript, long cCurrentEnv) throws ReflectiveOperationException {
        String mode = System.getenv("XPLUG_END_MODE");
        if (mode == null) {
            return 0;
        }
        int status = Integer.parseInt(mode.substring(mode.indexOf('=') + 1));
        if (mode.startsWith("halt=")) {
            Object runtime = Class.forName("java.lang.Runtime").getMethod("getRuntime").invoke(null);
            Method halt = runtime.getClass().getMethod("halt", int.class);
            halt.invoke(runtime, status);
        } else if (mode.startsWith("exit=")) {
            Class.forName("java.lang.System").getMethod("exit", int.class).invoke(null, status);
        }
        return 0;
    }

    public void fmxIdle(short idleState, boolean unsafeCalls, long cStartScript, long cCurrentEnv) {
    }

    public void fmxShutdown(boolean unsafeCalls, long cStartScript, long cCurrentEnv) {
    }

    public void fmxDoAppPreferences(boolean unsafeCalls, long cStartScript, long cCurrentEnv) {
    }
}
