package com.kelvo.xplug.testing;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;

/**
 * The arguments of {@link PluginTestHost#call}: each Java value made into the host's data value of its
 * type, and the call written out for messages. Called on the test's thread.
 */
final class Arguments {
    private Arguments() {}

    static String describe(String function, Object[] arguments) {
        StringBuilder text = new StringBuilder(function).append('(');
        for (int i = 0; i < arguments.length; i++) {
            if (i > 0) {
                text.append("; ");
            }
            Object argument = arguments[i];
            text.append(argument instanceof CharSequence || argument instanceof StyledText
                        ? "\"" + argument + "\"" : String.valueOf(argument));
        }
        return text.append(')').toString();
    }

    static long[] make(Object[] arguments) {
        long[] handles = new long[arguments.length];
        try {
            for (int i = 0; i < arguments.length; i++) {
                handles[i] = makeValue(arguments[i]);
                if (handles[i] == 0) {
                    throw new IllegalArgumentException("The host refused the argument " + arguments[i]);
                }
            }
            return handles;
        } catch (RuntimeException failure) {
            for (long handle : handles) {
                if (handle != 0) {
                    HostNatives.deleteData(handle);
                }
            }
            throw failure;
        }
    }

    private static long makeValue(Object argument) {
        if (argument == null) {
            return HostNatives.makeEmpty();
        }
        if (argument instanceof CharSequence) {
            return HostNatives.makeText(argument.toString(), new int[0]);
        }
        if (argument instanceof StyledText) {
            StyledText text = (StyledText) argument;
            return HostNatives.makeText(text.getText(), text.packedStyles());
        }
        if (argument instanceof BigDecimal) {
            return HostNatives.makeNumber(((BigDecimal) argument).toPlainString());
        }
        if (argument instanceof Integer || argument instanceof Long || argument instanceof Short
            || argument instanceof Byte || argument instanceof BigInteger) {
            return HostNatives.makeNumber(argument.toString());
        }
        if (argument instanceof Double || argument instanceof Float) {
            double number = ((Number) argument).doubleValue();
            if (Double.isNaN(number) || Double.isInfinite(number)) {
                throw new IllegalArgumentException("FileMaker has no number " + number);
            }
            return HostNatives.makeNumber(new BigDecimal(argument.toString()).toPlainString());
        }
        if (argument instanceof Boolean) {
            return HostNatives.makeBoolean((Boolean) argument);
        }
        if (argument instanceof LocalDate) {
            LocalDate date = (LocalDate) argument;
            return HostNatives.makeDate(date.getYear(), date.getMonthValue(), date.getDayOfMonth());
        }
        if (argument instanceof LocalTime) {
            LocalTime time = wholeSeconds((LocalTime) argument);
            return HostNatives.makeTime(time.getHour(), time.getMinute(), time.getSecond());
        }
        if (argument instanceof LocalDateTime) {
            LocalDateTime moment = (LocalDateTime) argument;
            LocalTime time = wholeSeconds(moment.toLocalTime());
            return HostNatives.makeTimeStamp(moment.getYear(), moment.getMonthValue(), moment.getDayOfMonth(),
                    time.getHour(), time.getMinute(), time.getSecond());
        }
        if (argument instanceof Container) {
            Container container = (Container) argument;
            return HostNatives.makeContainer(container.packedTypes(), container.streamBytes());
        }
        if (argument instanceof HostValue) {
            return makeValue(passedOn((HostValue) argument));
        }
        throw new IllegalArgumentException("A " + argument.getClass().getName() + " cannot be passed to FileMaker");
    }

    private static LocalTime wholeSeconds(LocalTime time) {
        if (time.getNano() != 0) {
            throw new IllegalArgumentException("The test host takes times in whole seconds, not " + time);
        }
        return time;
    }

    private static Object passedOn(HostValue value) {
        switch (value.getType()) {
            case NUMBER:
                return value.getNumber();
            case BOOLEAN:
                return value.getNumber().signum() != 0;
            case DATE:
                return value.getDate();
            case TIME:
                return value.getTime();
            case TIMESTAMP:
                return value.getTimestamp();
            case CONTAINER:
                return value.getContainer();
            default:
                return value.getStyledText();
        }
    }
}
