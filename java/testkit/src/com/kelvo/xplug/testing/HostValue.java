package com.kelvo.xplug.testing;

import java.math.BigDecimal;
import java.math.RoundingMode;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.ArrayList;
import java.util.List;

/**
 * A FileMaker value copied out of the simulated host: a function's result or a calculation's. It keeps
 * the value's type and every view of it, so a test reads it the way it expects it: as text with its
 * styles, as a number, a date, a time, a timestamp or container data. Immutable.
 */
public final class HostValue {
    /** FileMaker's types of values. */
    public enum Type {
        TEXT, NUMBER, DATE, TIME, TIMESTAMP, CONTAINER, BOOLEAN, INVALID;

        static Type ofNative(int code) {
            switch (code) {
                case 1: return TEXT;
                case 2: return NUMBER;
                case 3: return DATE;
                case 4: return TIME;
                case 5: return TIMESTAMP;
                case 6: return CONTAINER;
                case 7: return BOOLEAN;
                default: return INVALID;
            }
        }
    }

    // FileMaker counts days from 1 January of year 1 (day 1) and a timestamp's seconds from the start of
    // day 0.
    private static final LocalDate DAY_ONE = LocalDate.of(1, 1, 1);
    private static final long SECONDS_PER_DAY = 86400;

    private final Type type;
    private final StyledText text;
    private final String display;
    private final BigDecimal number;
    private final Container container;

    private HostValue(Type type, StyledText text, String display, BigDecimal number, Container container) {
        this.type = type;
        this.text = text;
        this.display = display;
        this.number = number;
        this.container = container;
    }

    /** Copies the host's data value; the caller still deletes it. */
    static HostValue read(long data) {
        Type type = Type.ofNative(HostNatives.nativeType(data));
        String units = HostNatives.text(data);
        StyledText text = StyledText.fromPacked(units, HostNatives.textStyles(data));
        String numberText = HostNatives.numberText(data);
        BigDecimal number = numberText.isEmpty() ? null : new BigDecimal(numberText);
        Container container = Container.empty();
        if (type == Type.CONTAINER) {
            int[] types = HostNatives.streamTypes(data);
            List<byte[]> bytes = new ArrayList<byte[]>(types.length);
            for (int i = 0; i < types.length; i++) {
                bytes.add(HostNatives.streamBytes(data, i));
            }
            container = Container.read(types, bytes);
        }
        return new HostValue(type, text, HostNatives.displayText(data), number, container);
    }

    public Type getType() {
        return type;
    }

    /** The value's text: a text value's own, any other value's as FileMaker shows it. */
    public String getText() {
        return type == Type.TEXT ? text.getText() : display;
    }

    /** The text with a style per unit; for a value other than text, its shown text in the default style. */
    public StyledText getStyledText() {
        return type == Type.TEXT ? text : StyledText.of(display);
    }

    /**
     * The value as a number, as GetAsNumber reads it: a number's own, a date's day count, a time's or
     * timestamp's seconds, the number in a text; null when there is none.
     */
    public BigDecimal getNumber() {
        return number;
    }

    /** The day of a date or timestamp. */
    public LocalDate getDate() {
        if (type == Type.DATE) {
            return DAY_ONE.plusDays(number.longValueExact() - 1);
        }
        return getTimestamp().toLocalDate();
    }

    /** The time of day of a time (from 0:00:00 to below 24:00:00) or a timestamp. */
    public LocalTime getTime() {
        if (type == Type.TIMESTAMP) {
            return getTimestamp().toLocalTime();
        }
        expect(Type.TIME);
        BigDecimal nanos = number.movePointRight(9);
        if (number.signum() < 0 || number.compareTo(BigDecimal.valueOf(SECONDS_PER_DAY)) >= 0) {
            throw new IllegalStateException("The time " + display + " is not a time of day");
        }
        return LocalTime.ofNanoOfDay(nanos.longValue());
    }

    public LocalDateTime getTimestamp() {
        expect(Type.TIMESTAMP);
        BigDecimal seconds = number.subtract(BigDecimal.valueOf(SECONDS_PER_DAY));
        long whole = seconds.setScale(0, RoundingMode.FLOOR).longValueExact();
        long nanos = seconds.subtract(BigDecimal.valueOf(whole)).movePointRight(9).longValue();
        return DAY_ONE.atStartOfDay().plusSeconds(whole).plusNanos(nanos);
    }

    /** The streams of container data; empty for any other value. */
    public Container getContainer() {
        return container;
    }

    /** The value as FileMaker shows it: numbers without trailing zeros, dates M/D/YYYY, a container's file name. */
    @Override
    public String toString() {
        return display;
    }

    private void expect(Type expected) {
        if (type != expected || number == null) {
            throw new IllegalStateException("The value \"" + display + "\" is " + type + ", not " + expected);
        }
    }
}
