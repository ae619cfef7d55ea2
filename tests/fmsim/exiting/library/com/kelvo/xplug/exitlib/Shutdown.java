package com.kelvo.xplug.exitlib;

/** A library that ends the process when it gives up, as some command-line libraries do. */
public final class Shutdown {
    private Shutdown() {}

    /** Ends the process with the status. */
    public static void now(int status) {
        System.exit(status);
    }
}
