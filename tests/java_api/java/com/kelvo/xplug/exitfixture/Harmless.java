package com.kelvo.xplug.exitfixture;

/** Calls nothing that ends the process. */
public final class Harmless {
    private Harmless() {}

    public static int twice(int value) {
        return 2 * value;
    }
}
