package com.kelvo.xplug;

import com.kelvo.xplug.types.FMBinary;
import com.kelvo.xplug.types.FMData;
import com.kelvo.xplug.types.FMText;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.math.RoundingMode;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.Date;
import java.util.HashMap;
import java.util.Map;

/**
 * The conversions between FileMaker values and the Java types an annotated function may take and
 * return. Chosen once per parameter and result when a function is registered; stateless, any thread.
 */
final class ValueConversions {
    /** Turns one parameter into the Java value the method expects. */
    interface Reader {
        Object read(FMData value);

        /** The value of a parameter the calculation left out. */
        Object absent();
    }

    /** Writes the method's return value into the function's result. */
    interface Writer {
        void write(FMData result, Object value);
    }

    /**
     * A parameter whose value does not convert to the type the method takes, such as the text "abc"
     * for an int. The message says what the value is and why it does not convert.
     */
    static final class NotConvertible extends IllegalArgumentException {
        private static final long serialVersionUID = 1L;

        NotConvertible(String message) {
            super(message);
        }
    }

    // What a number parameter holds, read with as few crossings into the module as can tell: ABSENT for an
    // empty or blank value; the exact number of a number, or of a text that is a plain decimal; PRESENT
    // for a boolean, date, time or timestamp, whose number the host works out. FileMaker reads a number
    // out of any text ("a1b2" as 12, "abc" as nothing); a function that takes a number gets one only
    // from a value that is one.
    private static final Object ABSENT = new Object();
    private static final Object PRESENT = new Object();

    private static Object numberIn(FMData value) {
        int type = value.getNativeType();
        switch (type) {
            case FMData.kDTText:
            case FMData.kDTNumber: {
                String text = value.getAsString();
                String trimmed = text.trim();
                if (trimmed.isEmpty()) {
                    return ABSENT;
                }
                BigDecimal number = FMData.plainDecimal(trimmed);
                if (number != null) {
                    return number;
                }
                if (type == FMData.kDTNumber) {
                    // A number shown otherwise than as a plain decimal: the host's conversion reads it.
                    return PRESENT;
                }
                throw new NotConvertible("the text \"" + shortened(text) + "\" is not a number");
            }
            case FMData.kDTBinary:
                throw new NotConvertible("a container is not a number");
            case FMData.kDTInvalid:
                return ABSENT;
            default:
                return value.isEmpty() ? ABSENT : PRESENT;
        }
    }

    // Whether a date, time or timestamp parameter holds a moment for the host to convert: a date, time,
    // timestamp, number or boolean; false for an empty or blank value. A text is refused as a number
    // parameter refuses one that is no number: FileMaker would read "next week" as no date at all, and
    // a text that reads as one in one locale reads as another day in the next, so the calculation says
    // which it means with GetAsDate, GetAsTime or GetAsTimestamp.
    private static boolean hasMoment(FMData value, String kind) {
        switch (value.getNativeType()) {
            case FMData.kDTText: {
                String text = value.getAsString();
                if (text.trim().isEmpty()) {
                    return false;
                }
                throw new NotConvertible("the text \"" + shortened(text) + "\" is not a " + kind
                                         + "; GetAsDate, GetAsTime or GetAsTimestamp makes one of a text");
            }
            case FMData.kDTBinary:
                throw new NotConvertible("a container is not a " + kind);
            case FMData.kDTInvalid:
                return false;
            default:
                return !value.isEmpty();
        }
    }

    // A decimal's whole part, cut toward zero, as an int; refused when it does not fit.
    private static int truncatedInt(BigDecimal number) {
        try {
            return number.setScale(0, RoundingMode.DOWN).intValueExact();
        } catch (ArithmeticException outOfRange) {
            throw new NotConvertible("the number " + number.toPlainString() + " does not fit in an int");
        }
    }

    private static String shortened(String text) {
        return text.length() <= 40 ? text : text.substring(0, 40) + "...";
    }

    private static final Map<Class<?>, Reader> READERS = new HashMap<Class<?>, Reader>();
    private static final Map<Class<?>, Writer> WRITERS = new HashMap<Class<?>, Writer>();

    private ValueConversions() {}

    // The kinds of conversion. Each direction is one class that switches on its kind rather than a class
    // per type: the plug-in's class loader reads every class of the bridge from the jar while FileMaker
    // waits for the plug-in to start, at a cost per class that a class-data archive does not take away.
    private static final int TEXT = 0;
    private static final int INT = 1;
    private static final int LONG = 2;
    private static final int DOUBLE = 3;
    private static final int BOOLEAN = 4;
    private static final int DECIMAL = 5;
    private static final int DATE = 6;
    private static final int DATE_TIME = 7;
    private static final int DAY = 8;
    private static final int TIME_OF_DAY = 9;
    private static final int STYLED_TEXT = 10;
    private static final int BINARY = 11;
    private static final int DATA = 12;
    private static final int WHOLE_NUMBER = 13;
    private static final int FRACTION = 14;
    private static final int BIG_INTEGER = 15;
    private static final int NOTHING = 16;

    // Reads a parameter as its kind's type; a value the calculation left out is null.
    private static final class TypeReader implements Reader {
        private final int kind;

        TypeReader(int kind) {
            this.kind = kind;
        }

        @Override
        public Object absent() {
            return null;
        }

        @Override
        public Object read(FMData value) {
            switch (kind) {
                case TEXT:
                    return value.getAsString();
                case INT:
                case LONG:
                case DOUBLE:
                case DECIMAL:
                    return readNumber(value);
                // Boxed booleans are null for an empty value, as boxed numbers are.
                case BOOLEAN:
                    return value.isEmpty() ? null : value.getAsBoolean();
                case DATE:
                    return hasMoment(value, "timestamp") ? value.getDateTimeValue() : null;
                case DATE_TIME:
                    return hasMoment(value, "timestamp") ? value.getAsLocalDateTime() : null;
                case DAY:
                    return hasMoment(value, "date") ? value.getAsLocalDate() : null;
                case TIME_OF_DAY:
                    return hasMoment(value, "time") ? value.getAsLocalTime() : null;
                case STYLED_TEXT:
                    return value.getFMText();
                case BINARY:
                    return value.getFMBinary();
                case DATA:
                    return value;
                default:
                    throw new IllegalStateException("no parameter conversion of kind " + kind);
            }
        }

        // Boxed numbers are null for an empty value, so a function can tell "" from 0.
        private Object readNumber(FMData value) {
            Object number = numberIn(value);
            if (number == ABSENT) {
                return null;
            }
            boolean exact = number != PRESENT;
            switch (kind) {
                case INT:
                    if (exact) {
                        return truncatedInt((BigDecimal) number);
                    }
                    try {
                        return value.getAsInt();
                    } catch (ArithmeticException outOfRange) {
                        throw new NotConvertible(outOfRange.getMessage());
                    }
                case LONG:
                    return exact ? ((BigDecimal) number).longValue() : value.getAsLong();
                case DOUBLE:
                    return exact ? ((BigDecimal) number).doubleValue() : value.getAsDouble();
                default:
                    return exact ? number : value.getAsBigDecimal();
            }
        }
    }

    // Writes a result of its kind's type; a null result leaves empty text.
    private static final class TypeWriter implements Writer {
        private final int kind;

        TypeWriter(int kind) {
            this.kind = kind;
        }

        @Override
        public void write(FMData result, Object value) {
            if (kind == NOTHING) {
                return;
            }
            if (value == null && kind != DECIMAL && kind != BIG_INTEGER) {
                result.setAsString("");
                return;
            }
            switch (kind) {
                case TEXT:
                    result.setAsString(value.toString());
                    break;
                case BIG_INTEGER:
                    result.setAsBigDecimal(value == null ? null : new BigDecimal((BigInteger) value));
                    break;
                case WHOLE_NUMBER:
                    result.setAsLong(((Number) value).longValue());
                    break;
                case FRACTION:
                    result.setAsDouble(((Number) value).doubleValue());
                    break;
                case DECIMAL:
                    result.setAsBigDecimal((BigDecimal) value);
                    break;
                case BOOLEAN:
                    result.setAsBoolean((Boolean) value);
                    break;
                case DATE:
                    result.setDateTimeValue((Date) value);
                    break;
                case DATE_TIME:
                    result.setLocalDateTime((LocalDateTime) value);
                    break;
                case DAY:
                    result.setLocalDate((LocalDate) value);
                    break;
                case TIME_OF_DAY:
                    result.setLocalTime((LocalTime) value);
                    break;
                case STYLED_TEXT:
                    ((FMText) value).writeToData(result);
                    break;
                case BINARY:
                    result.setFMBinary((FMBinary) value);
                    break;
                case DATA:
                    ((FMData) value).copyTo(result);
                    break;
                default:
                    throw new IllegalStateException("no result conversion of kind " + kind);
            }
        }
    }

    private static final class Primitive implements Reader {
        private final Reader reader;
        private final Object zero;

        Primitive(Reader reader, Object zero) {
            this.reader = reader;
            this.zero = zero;
        }

        @Override
        public Object read(FMData value) {
            Object converted = reader.read(value);
            return converted == null ? zero : converted;
        }

        @Override
        public Object absent() {
            return zero;
        }
    }

    private static void reader(Class<?> boxed, Class<?> primitive, Object zero, int kind) {
        Reader reader = new TypeReader(kind);
        READERS.put(boxed, reader);
        if (primitive != null) {
            READERS.put(primitive, new Primitive(reader, zero));
        }
    }

    private static void writer(int kind, Class<?>... types) {
        Writer writer = new TypeWriter(kind);
        for (Class<?> type : types) {
            WRITERS.put(type, writer);
        }
    }

    static {
        reader(String.class, null, null, TEXT);
        reader(Integer.class, int.class, 0, INT);
        reader(Long.class, long.class, 0L, LONG);
        reader(Double.class, double.class, 0.0, DOUBLE);
        reader(Boolean.class, boolean.class, Boolean.FALSE, BOOLEAN);
        reader(BigDecimal.class, null, null, DECIMAL);
        reader(Date.class, null, null, DATE);
        reader(LocalDateTime.class, null, null, DATE_TIME);
        reader(LocalDate.class, null, null, DAY);
        reader(LocalTime.class, null, null, TIME_OF_DAY);
        reader(FMText.class, null, null, STYLED_TEXT);
        reader(FMBinary.class, null, null, BINARY);
        reader(FMData.class, null, null, DATA);

        writer(TEXT, String.class);
        writer(BIG_INTEGER, BigInteger.class);
        writer(WHOLE_NUMBER, Integer.class, int.class, Long.class, long.class, Short.class, short.class, Byte.class,
               byte.class);
        writer(FRACTION, Double.class, double.class, Float.class, float.class);
        writer(DECIMAL, BigDecimal.class);
        writer(BOOLEAN, Boolean.class, boolean.class);
        writer(DATE, Date.class);
        writer(DATE_TIME, LocalDateTime.class);
        writer(DAY, LocalDate.class);
        writer(TIME_OF_DAY, LocalTime.class);
        writer(STYLED_TEXT, FMText.class);
        writer(BINARY, FMBinary.class);
        writer(DATA, FMData.class);
        writer(NOTHING, void.class);
    }

    /** The reader for a parameter type, or null when the type has no conversion. */
    static Reader readerFor(Class<?> type) {
        return READERS.get(type);
    }

    /** The writer for a return type, or null when the type has no conversion. */
    static Writer writerFor(Class<?> type) {
        return WRITERS.get(type);
    }

    /** Whether a value of the type can be a parameter or an element of a trailing parameter array. */
    static boolean isParameterType(Class<?> type) {
        return READERS.containsKey(type);
    }
}
