package com.kelvo.xplug.testing;

/**
 * A function call or calculation that FileMaker would answer with an error: the error code, the host's
 * meaning of it, and what the plug-in wrote to its log during the call (its own message, or the stack
 * trace of the exception that ended the call).
 */
public class CalculationException extends Exception {
    private static final long serialVersionUID = 1L;

    private final int code;
    private final String calculation;
    private final String logged;

    CalculationException(String calculation, int code, String meaning, String logged) {
        super(calculation + ": error " + code + ": " + meaning
              + (logged.isEmpty() ? "" : System.lineSeparator() + "The plug-in logged:" + System.lineSeparator() + logged));
        this.code = code;
        this.calculation = calculation;
        this.logged = logged;
    }

    /** FileMaker's error code: a calculation error (1200 and up) or the code the function ended with. */
    public int getCode() {
        return code;
    }

    /** The call or calculation as the test gave it, for example {@code XPEx_Fail(7)}. */
    public String getCalculation() {
        return calculation;
    }

    /** What the plug-in and the module logged during the call; empty when nothing. */
    public String getLogged() {
        return logged;
    }
}
