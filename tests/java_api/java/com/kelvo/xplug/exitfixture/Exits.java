package com.kelvo.xplug.exitfixture;

import java.util.function.IntConsumer;
import java.util.function.ObjIntConsumer;

/** Each road to ending the process, and code of every shape around such calls. */
public final class Exits {
    private Exits() {}

    public static void systemExit(int status) {
        System.exit(status);
    }

    public static void runtimeExit(int status) {
        Runtime.getRuntime().exit(status);
    }

    public static void runtimeHalt(int status) {
        Runtime.getRuntime().halt(status);
    }

    public static void exitReference(int status) {
        IntConsumer exit = System::exit;
        exit.accept(status);
    }

    public static void boundExitReference(int status) {
        IntConsumer exit = Runtime.getRuntime()::exit;
        exit.accept(status);
    }

    public static void unboundHaltReference(int status) {
        ObjIntConsumer<Runtime> halt = Runtime::halt;
        halt.accept(Runtime.getRuntime(), status);
    }

    public static void exitInLambda(final int status) {
        Runnable exit = () -> System.exit(status);
        exit.run();
    }

    // A table switch and a lookup switch before the call, at each of the four alignments the
    // switches' operands can have: each pad++ is three bytes of code.

    public static int switches0(int selector) {
        int pad = 0;
        int value;
        switch (selector) {
            case 0: value = 10; break;
            case 1: value = 11; break;
            case 2: value = 12; break;
            case 3: value = 13; break;
            default: value = -1;
        }
        switch (selector) {
            case 7: value += 100; break;
            case 1000: value += 200; break;
            case 100000: value += 300; break;
            default: break;
        }
        if (selector == 3) {
            Runtime.getRuntime().exit(value + pad);
        }
        return value + pad;
    }

    public static int switches1(int selector) {
        int pad = 0;
        pad++;
        int value;
        switch (selector) {
            case 0: value = 10; break;
            case 1: value = 11; break;
            case 2: value = 12; break;
            case 3: value = 13; break;
            default: value = -1;
        }
        switch (selector) {
            case 7: value += 100; break;
            case 1000: value += 200; break;
            case 100000: value += 300; break;
            default: break;
        }
        if (selector == 3) {
            Runtime.getRuntime().exit(value + pad);
        }
        return value + pad;
    }

    public static int switches2(int selector) {
        int pad = 0;
        pad++;
        pad++;
        int value;
        switch (selector) {
            case 0: value = 10; break;
            case 1: value = 11; break;
            case 2: value = 12; break;
            case 3: value = 13; break;
            default: value = -1;
        }
        switch (selector) {
            case 7: value += 100; break;
            case 1000: value += 200; break;
            case 100000: value += 300; break;
            default: break;
        }
        if (selector == 3) {
            Runtime.getRuntime().exit(value + pad);
        }
        return value + pad;
    }

    public static int switches3(int selector) {
        int pad = 0;
        pad++;
        pad++;
        pad++;
        int value;
        switch (selector) {
            case 0: value = 10; break;
            case 1: value = 11; break;
            case 2: value = 12; break;
            case 3: value = 13; break;
            default: value = -1;
        }
        switch (selector) {
            case 7: value += 100; break;
            case 1000: value += 200; break;
            case 100000: value += 300; break;
            default: break;
        }
        if (selector == 3) {
            Runtime.getRuntime().exit(value + pad);
        }
        return value + pad;
    }

    // Locals past 255 and an increment past a byte: wide loads, stores and increments.
    @SuppressWarnings("unused")
    public static int wideThenHalt(int status) {
        long l0, l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, l15, l16, l17, l18, l19, l20,
             l21, l22, l23, l24, l25, l26, l27, l28, l29, l30, l31, l32, l33, l34, l35, l36, l37, l38, l39,
             l40, l41, l42, l43, l44, l45, l46, l47, l48, l49, l50, l51, l52, l53, l54, l55, l56, l57, l58,
             l59, l60, l61, l62, l63, l64, l65, l66, l67, l68, l69, l70, l71, l72, l73, l74, l75, l76, l77,
             l78, l79, l80, l81, l82, l83, l84, l85, l86, l87, l88, l89, l90, l91, l92, l93, l94, l95, l96,
             l97, l98, l99, l100, l101, l102, l103, l104, l105, l106, l107, l108, l109, l110, l111, l112,
             l113, l114, l115, l116, l117, l118, l119, l120, l121, l122, l123, l124, l125, l126, l127,
             l128, l129;
        int wide = status;
        wide += 1000;
        if (wide == 1005) {
            Runtime.getRuntime().halt(wide);
        }
        return wide;
    }
}
