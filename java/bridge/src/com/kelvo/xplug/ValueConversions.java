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

    private abstract static class NullWhenAbsent implements Reader {
        @Override
        public Object absent() {
            return null;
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

    private static void reader(Class<?> boxed, Class<?> primitive, Object zero, Reader reader) {
        READERS.put(boxed, reader);
        if (primitive != null) {
            READERS.put(primitive, new Primitive(reader, zero));
        }
    }

    static {
        reader(String.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.getAsString();
            }
        });
        // Boxed numbers and booleans are null for an empty value, so a function can tell "" from 0.
        reader(Integer.class, int.class, 0, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                Object number = numberIn(value);
                if (number == ABSENT) {
                    return null;
                }
                if (number != PRESENT) {
                    return truncatedInt((BigDecimal) number);
                }
                try {
                    return value.getAsInt();
                } catch (ArithmeticException outOfRange) {
                    throw new NotConvertible(outOfRange.getMessage());
                }
            }
        });
        reader(Long.class, long.class, 0L, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                Object number = numberIn(value);
                if (number == ABSENT) {
                    return null;
                }
                return number == PRESENT ? value.getAsLong() : ((BigDecimal) number).longValue();
            }
        });
        reader(Double.class, double.class, 0.0, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                Object number = numberIn(value);
                if (number == ABSENT) {
                    return null;
                }
                return number == PRESENT ? value.getAsDouble() : ((BigDecimal) number).doubleValue();
            }
        });
        reader(Boolean.class, boolean.class, Boolean.FALSE, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.isEmpty() ? null : value.getAsBoolean();
            }
        });
        reader(BigDecimal.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                Object number = numberIn(value);
                if (number == ABSENT) {
                    return null;
                }
                return number == PRESENT ? value.getAsBigDecimal() : number;
            }
        });
        reader(Date.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.getDateTimeValue();
            }
        });
        reader(LocalDateTime.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.getAsLocalDateTime();
            }
        });
        reader(LocalDate.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.getAsLocalDate();
            }
        });
        reader(LocalTime.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.getAsLocalTime();
            }
        });
        reader(FMText.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.getFMText();
            }
        });
        reader(FMBinary.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value.getFMBinary();
            }
        });
        reader(FMData.class, null, null, new NullWhenAbsent() {
            @Override
            public Object read(FMData value) {
                return value;
            }
        });

        Writer text = new Writer() {
            @Override
            public void write(FMData result, Object value) {
                result.setAsString(value == null ? "" : value.toString());
            }
        };
        WRITERS.put(String.class, text);
        WRITERS.put(BigInteger.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                result.setAsBigDecimal(value == null ? null : new BigDecimal((BigInteger) value));
            }
        });
        Writer whole = new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setAsLong(((Number) value).longValue());
                }
            }
        };
        for (Class<?> type : new Class<?>[] {Integer.class, int.class, Long.class, long.class, Short.class,
                                             short.class, Byte.class, byte.class}) {
            WRITERS.put(type, whole);
        }
        Writer fraction = new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setAsDouble(((Number) value).doubleValue());
                }
            }
        };
        for (Class<?> type : new Class<?>[] {Double.class, double.class, Float.class, float.class}) {
            WRITERS.put(type, fraction);
        }
        WRITERS.put(BigDecimal.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                result.setAsBigDecimal((BigDecimal) value);
            }
        });
        Writer truth = new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setAsBoolean((Boolean) value);
                }
            }
        };
        WRITERS.put(Boolean.class, truth);
        WRITERS.put(boolean.class, truth);
        WRITERS.put(Date.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setDateTimeValue((Date) value);
                }
            }
        });
        WRITERS.put(LocalDateTime.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setLocalDateTime((LocalDateTime) value);
                }
            }
        });
        WRITERS.put(LocalDate.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setLocalDate((LocalDate) value);
                }
            }
        });
        WRITERS.put(LocalTime.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setLocalTime((LocalTime) value);
                }
            }
        });
        WRITERS.put(FMText.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    ((FMText) value).writeToData(result);
                }
            }
        });
        WRITERS.put(FMBinary.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    result.setFMBinary((FMBinary) value);
                }
            }
        });
        WRITERS.put(FMData.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {
                if (value == null) {
                    result.setAsString("");
                } else {
                    ((FMData) value).copyTo(result);
                }
            }
        });
        WRITERS.put(void.class, new Writer() {
            @Override
            public void write(FMData result, Object value) {}
        });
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
