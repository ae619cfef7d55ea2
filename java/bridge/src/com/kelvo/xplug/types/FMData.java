package com.kelvo.xplug.types;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.math.MathContext;
import java.math.RoundingMode;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.Calendar;
import java.util.Date;
import java.util.TimeZone;
import java.util.regex.Pattern;

/**
 * One FileMaker data value: a function parameter, a function's result, an evaluation result or a value
 * made here. Holds the value's handle. Parameters and results belong to FileMaker and live while the
 * call runs. One thread at a time.
 *
 * <p>Made inside a function call (on the thread FileMaker calls the plug-in on), it belongs to that call
 * and is deleted when the call returns: do not keep it past the call or hand it to another thread. Made
 * outside any call (on a thread of the plug-in's own while no call of FileMaker runs on it, or during
 * start-up and shutdown), it belongs to this object: it lives until {@link #close()} or until the
 * garbage collector finds this object unreachable, and then FileMaker deletes it. Close such values as
 * soon as they are done with, best with try-with-resources; see {@link OutsideCallValues}.
 *
 * <p>Values are written with their own type: text, numbers (exactly, as FileMaker's own decimal numbers),
 * booleans, dates, times, timestamps and container data, so that a calculation using a function's
 * result computes with it as with a field of that type.
 */
public final class FMData implements AutoCloseable {
    public static final int kDTInvalid = 0;
    public static final int kDTText = 1;
    public static final int kDTNumber = 2;
    public static final int kDTDate = 3;
    public static final int kDTTime = 4;
    public static final int kDTTimeStamp = 5;
    public static final int kDTBinary = 6;
    public static final int kDTBoolean = 7;

    // The form in which a number's text is exact: what FileMaker shows for a number, and what it
    // reads from a text without further interpretation.
    private static final Pattern PLAIN_DECIMAL = Pattern.compile("[-+]?(\\d+\\.?\\d*|\\.\\d+)");
    private static final double INT_LIMIT = 2147483648.0;
    // FileMaker's numbers: up to 400 digits after the point, and up to 10^400.
    private static final int MAX_SCALE = 400;
    private static final int MAX_INTEGER_DIGITS = 401;
    // Numbers whose coefficient exceeds a long cross in chunks of 18 decimal digits.
    private static final BigInteger CHUNK_BASE = BigInteger.TEN.pow(18);

    private long cDataToken;
    // Set when the value was made outside any call (see OutsideCallValues).
    OutsideCallValues.Owner owner;

    public FMData(long token) {
        this.cDataToken = token;
    }

    /** A new, empty value; inside a function call it lives until the call returns, outside until closed. */
    public static FMData createEmpty() {
        FMData data = new FMData(0);
        data.cDataToken = data._createEmptyData();
        return data;
    }

    /** The handle of the value, for the module's natives. */
    public long getToken() {
        return live();
    }

    /**
     * For the bridge: wraps the handle of a value a native of another object has just made on this
     * thread; outside any call the new object takes over the value's ownership from the module.
     */
    public static FMData made(long token) {
        FMData data = new FMData(token);
        data.owner = OutsideCallValues.take(token);
        return data;
    }

    /**
     * Closes a value made outside any function call: FileMaker deletes it soon after, and this object
     * must not be used again. Does nothing for a value that belongs to a call or to FileMaker (those
     * end with their call) and when called again.
     */
    @Override
    public void close() {
        OutsideCallValues.Owner current = owner;
        if (current != null) {
            current.close();
        }
    }

    boolean isClosed() {
        OutsideCallValues.Owner current = owner;
        return current != null && current.isClosed();
    }

    // The handle for a native; refuses a closed value instead of handing FileMaker a deleted object.
    private long live() {
        OutsideCallValues.Owner current = owner;
        if (current != null && current.isClosed()) {
            throw new IllegalStateException("This FMData was closed; a closed value cannot be used");
        }
        return cDataToken;
    }


    /** One of the kDT type codes. */
    public int getNativeType() {
        return _getNativeType(live());
    }

    public boolean isEmpty() {
        return _isEmpty(live());
    }

    // ---- Text ---------------------------------------------------------------------------------------

    /** The value as text: numbers, dates and times as FileMaker shows them. */
    public String getAsString() {
        return _getStringData(live());
    }

    /** Stores text (native type text), in the locale the value already carries. Null stores the empty text. */
    public void setAsString(String text) {
        if (text == null) {
            _setStringData(live(), "");
        } else if (text.indexOf('\u0000') >= 0) {
            // The direct way ends the text at U+0000; a text built unit by unit keeps all of it.
            FMText.create(text).writeToData(this);
        } else {
            _setStringData(live(), text);
        }
    }

    /** The value's own text, styles included: a view that lives as long as this value. */
    public FMText getFMText() {
        FMText view = new FMText(_getFMText(live()));
        view.viewOf = this;
        return view;
    }

    /** Stores a text with its styles (native type text). */
    public void setFMText(FMText text) {
        if (text == null) {
            throw new NullPointerException("text");
        }
        text.writeToData(this);
    }

    // ---- Numbers ------------------------------------------------------------------------------------

    /** The number as a double; 0 for an empty value or a text without a number. */
    public double getAsDouble() {
        return _getDoubleData(live());
    }

    /**
     * The number as a whole number, fractions cut off toward zero. Numbers beyond the 32-bit range
     * (which FileMaker's own whole-number conversion cannot carry) are read from the number's exact
     * text; beyond the 64-bit range the result is the low 64 bits.
     */
    public long getAsLong() {
        double approximate = _getDoubleData(live());
        if (Math.abs(approximate) < INT_LIMIT) {
            return _getLongData(live());
        }
        BigDecimal exact = getAsBigDecimal();
        return exact != null ? exact.longValue() : (long) approximate;
    }

    /**
     * The number as an int, fractions cut off toward zero.
     *
     * @throws ArithmeticException when the whole number lies outside the int range
     */
    public int getAsInt() {
        long value = getAsLong();
        if (value < Integer.MIN_VALUE || value > Integer.MAX_VALUE) {
            throw new ArithmeticException("The number " + getAsString() + " does not fit in an int");
        }
        return (int) value;
    }

    /**
     * The number, exactly when FileMaker holds it as a plain decimal, otherwise through its double
     * value; null for an empty value.
     */
    public BigDecimal getAsBigDecimal() {
        if (isEmpty()) {
            return null;
        }
        BigDecimal exact = plainDecimal(getAsString().trim());
        if (exact != null) {
            return exact;
        }
        double value = getAsDouble();
        if (Double.isNaN(value) || Double.isInfinite(value)) {
            return null;
        }
        return BigDecimal.valueOf(value);
    }

    /**
     * The number a text holds when it is a plain decimal such as "42", "+1.5" or "-.25" (no spaces, no
     * exponent, no grouping); null for any other text.
     */
    public static BigDecimal plainDecimal(String text) {
        if (text == null || !PLAIN_DECIMAL.matcher(text).matches()) {
            return null;
        }
        return new BigDecimal(text.startsWith("+") ? text.substring(1) : text);
    }

    /** FileMaker's truth: a number other than 0 is true; empty values and text without a number are false. */
    public boolean getAsBoolean() {
        double value = getAsDouble();
        return value != 0 && !Double.isNaN(value);
    }

    /** Stores a whole number (native type number). */
    public void setAsLong(long value) {
        _setNumberValue(live(), value, 0, kDTNumber);
    }

    /**
     * Stores a number exactly as its decimal value (0.1 is 0.1, never an exponent).
     *
     * @throws IllegalArgumentException for NaN and the infinities, which FileMaker has no number for
     */
    public void setAsDouble(double value) {
        if (Double.isNaN(value) || Double.isInfinite(value)) {
            throw new IllegalArgumentException("FileMaker has no number for " + value);
        }
        setAsBigDecimal(BigDecimal.valueOf(value));
    }

    /**
     * Stores a number (native type number); null stores the empty text. More than 400 digits after the
     * point are rounded half to even, as FileMaker keeps no more.
     *
     * @throws IllegalArgumentException for a number of 10^401 or more, beyond FileMaker's numbers
     */
    public void setAsBigDecimal(BigDecimal value) {
        if (value == null) {
            setAsString("");
            return;
        }
        BigDecimal number = value.scale() > MAX_SCALE ? value.setScale(MAX_SCALE, RoundingMode.HALF_EVEN) : value;
        if (number.signum() != 0 && number.precision() - number.scale() > MAX_INTEGER_DIGITS) {
            throw new IllegalArgumentException("FileMaker has no number as large as " + value.round(
                    new MathContext(6)) + " (its numbers stop at 10^400)");
        }
        BigInteger coefficient = number.unscaledValue();
        if (coefficient.bitLength() < 64) {
            _setNumberValue(live(), coefficient.longValue(), number.scale(), kDTNumber);
            return;
        }
        // A longer number crosses as its whole part and its fraction's digits, so that the host's
        // arithmetic never holds more digits than the number has on either side of the point.
        BigInteger whole = number.toBigInteger();
        int scale = Math.max(number.scale(), 0);
        BigInteger fraction = number.subtract(new BigDecimal(whole)).movePointRight(scale).toBigIntegerExact();
        _setLargeNumberValue(live(), chunksOf(whole), chunksOf(fraction), scale);
    }

    /** Stores FileMaker's boolean (native type boolean): 1 for true and 0 for false. */
    public void setAsBoolean(boolean value) {
        _setNumberValue(live(), value ? 1 : 0, 0, kDTBoolean);
    }

    // Base-10^18 digits, most significant first, each carrying the number's sign.
    static long[] chunksOf(BigInteger coefficient) {
        int count = 0;
        BigInteger rest = coefficient.abs();
        long[] reversed = new long[(rest.bitLength() / 59) + 2];
        do {
            BigInteger[] split = rest.divideAndRemainder(CHUNK_BASE);
            reversed[count++] = split[1].longValue();
            rest = split[0];
        } while (rest.signum() != 0);
        long[] chunks = new long[count];
        for (int i = 0; i < count; i++) {
            long chunk = reversed[count - 1 - i];
            chunks[i] = coefficient.signum() < 0 ? -chunk : chunk;
        }
        return chunks;
    }

    // ---- Dates and times ----------------------------------------------------------------------------

    /** FileMaker's seconds count of the value's timestamp (see {@link HostSeconds}); 0 when empty. */
    public long getHostSeconds() {
        return _getDateTimeValue(live());
    }

    /**
     * The timestamp as a Java instant in milliseconds, the value's wall-clock time read in the default
     * time zone; 0 when the value is empty.
     */
    public long getDateTimeMillis() {
        return HostSeconds.toJavaMillis(_getDateTimeValue(live()), TimeZone.getDefault());
    }

    /** The timestamp as a Java time in the default time zone, or null when the value is empty. */
    public Date getDateTimeValue() {
        long seconds = _getDateTimeValue(live());
        return seconds == 0 ? null : new Date(HostSeconds.toJavaMillis(seconds, TimeZone.getDefault()));
    }

    /** Stores a timestamp: the Java time's wall-clock time in the default time zone, to the second. */
    public void setDateTimeValue(Date time) {
        if (time == null) {
            throw new NullPointerException("time");
        }
        Calendar calendar = Calendar.getInstance();
        calendar.setTime(time);
        _setDateValue(live(), calendar.get(Calendar.YEAR), calendar.get(Calendar.MONTH) + 1,
                calendar.get(Calendar.DAY_OF_MONTH), calendar.get(Calendar.HOUR_OF_DAY),
                calendar.get(Calendar.MINUTE), calendar.get(Calendar.SECOND));
    }

    /** The timestamp's wall-clock time, or null when the value is empty. */
    public LocalDateTime getAsLocalDateTime() {
        long seconds = _getDateTimeValue(live());
        return seconds == 0 ? null : HostSeconds.toLocalDateTime(seconds);
    }

    /** Stores a timestamp with the time's fields, to the second. */
    public void setLocalDateTime(LocalDateTime time) {
        if (time == null) {
            throw new NullPointerException("time");
        }
        _setDateValue(live(), time.getYear(), time.getMonthValue(), time.getDayOfMonth(), time.getHour(),
                time.getMinute(), time.getSecond());
    }

    /** The day of the value's timestamp, or null when the value is empty. */
    public LocalDate getAsLocalDate() {
        long seconds = _getDateTimeValue(live());
        return seconds == 0 ? null : HostSeconds.toLocalDate(seconds);
    }

    /** Stores a day (native type date). */
    public void setLocalDate(LocalDate date) {
        if (date == null) {
            throw new NullPointerException("date");
        }
        _setDayValue(live(), date.getYear(), date.getMonthValue(), date.getDayOfMonth());
    }

    /** The value's time of day in seconds since midnight. */
    public long getTimeValue() {
        return _getTimeValue(live());
    }

    /** Stores a time (native type time) of the given seconds since midnight. */
    public void setTimeValue(long secondsSinceMidnight) {
        if (secondsSinceMidnight < Integer.MIN_VALUE || secondsSinceMidnight > Integer.MAX_VALUE) {
            throw new IllegalArgumentException("A time of " + secondsSinceMidnight + " seconds is out of range");
        }
        _setTimeValue(live(), secondsSinceMidnight);
    }

    /**
     * The value's time of day, or null when the value is empty.
     *
     * @throws IllegalArgumentException for a time outside one day (FileMaker allows durations such as
     *         25:00:00, which are no time of day)
     */
    public LocalTime getAsLocalTime() {
        if (isEmpty()) {
            return null;
        }
        // The seconds since midnight of a time value's date view drop whole days (25:00:00 reads as
        // 1:00:00); its timestamp view keeps them, so a duration is refused instead of shortened.
        long seconds = getNativeType() == kDTTime ? _getDateTimeValue(live()) : _getTimeValue(live());
        return HostSeconds.toLocalTime(seconds);
    }

    /** Stores a time of day (native type time), to the second. */
    public void setLocalTime(LocalTime time) {
        if (time == null) {
            throw new NullPointerException("time");
        }
        _setTimeValue(live(), time.toSecondOfDay());
    }

    // ---- Container data -----------------------------------------------------------------------------

    /** A copy of the value's container contents; changes reach the value only through {@link #setFMBinary}. */
    public FMBinary getFMBinary() {
        return FMBinary.made(_getFMBinary(live()));
    }

    /** Stores container contents. */
    public void setFMBinary(FMBinary binary) {
        if (binary == null) {
            throw new NullPointerException("binary");
        }
        _setFMBinary(live(), binary.getToken());
        OutsideCallValues.keepAlive(binary.owner);
    }

    // ---- Whole values -------------------------------------------------------------------------------

    /**
     * Writes this value into {@code target} with its type: text with its styles, numbers, booleans,
     * dates, times, timestamps and container data. An empty value empties the target's text.
     */
    public void copyTo(FMData target) {
        if (target == null) {
            throw new NullPointerException("target");
        }
        if (target.cDataToken == cDataToken) {
            return;
        }
        if (isEmpty()) {
            target.setAsString("");
            return;
        }
        switch (getNativeType()) {
            case kDTBinary:
                target.setFMBinary(getFMBinary());
                break;
            case kDTTimeStamp:
                target.setLocalDateTime(getAsLocalDateTime());
                break;
            case kDTDate:
                target.setLocalDate(getAsLocalDate());
                break;
            case kDTNumber:
                target.setAsBigDecimal(getAsBigDecimal());
                break;
            case kDTBoolean:
                target.setAsBoolean(getAsBoolean());
                break;
            case kDTTime:
                target.setTimeValue(getTimeValue());
                break;
            case kDTText:
                getFMText().writeToData(target);
                break;
            default:
                target.setAsString(getAsString());
                break;
        }
    }

    @Override
    public String toString() {
        return "FMData@" + Long.toHexString(cDataToken);
    }

    private native long _createEmptyData();
    private native int _getNativeType(long data);
    private native boolean _isEmpty(long data);
    private native void _setStringData(long data, String text);
    private native String _getStringData(long data);
    private native long _getLongData(long data);
    private native double _getDoubleData(long data);
    private native void _setNumberValue(long data, long coefficient, int scale, int nativeType);
    private native void _setLargeNumberValue(long data, long[] whole, long[] fraction, int scale);
    private native void _setDayValue(long data, int year, int month, int day);
    private native void _setDateValue(long data, int year, int month, int day, int hour, int minute, int second);
    private native long _getDateValue(long data);
    private native long _getDateTimeValue(long data);
    private native void _setTimeValue(long data, long seconds);
    private native long _getTimeValue(long data);
    private native long _getFMText(long data);
    private native long _getFMBinary(long data);
    private native void _setFMBinary(long data, long binary);
}
