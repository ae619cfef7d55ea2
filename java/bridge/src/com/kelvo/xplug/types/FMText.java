package com.kelvo.xplug.types;

/**
 * A FileMaker text, with character styles on ranges of it. Positions and lengths count UTF-16 units.
 * One thread at a time.
 *
 * <p>Made inside a function call (on the thread FileMaker calls the plug-in on), it belongs to that call
 * and is deleted when the call returns: do not keep it past the call or hand it to another thread. Made
 * outside any call (on a thread of the plug-in's own while no call of FileMaker runs on it, or during
 * start-up and shutdown), it belongs to this object: it lives until {@link #close()} or until the
 * garbage collector finds this object unreachable, and then FileMaker deletes it. Close such values as
 * soon as they are done with, best with try-with-resources; see {@link OutsideCallValues}.
 */
public final class FMText implements AutoCloseable {
    /** A count that reaches to the end of the text. */
    public static final long Size_End = -1;

    // Text crosses to and from the host in pieces of this many units, so that a long text never needs
    // a second copy of its whole length on either side of the boundary.
    static final int CHUNK = 8192;

    private long cToken;
    // Set when the text was made outside any call (see OutsideCallValues).
    OutsideCallValues.Owner owner;
    // A view keeps the data value it belongs to, and so its owner, reachable.
    Object viewOf;

    public FMText(long token) {
        this.cToken = token;
    }

    /**
     * A new text holding every unit of a string, U+0000 included; inside a function call it lives until
     * the call returns, outside any call until it is closed or unreachable. Null makes an empty text.
     */
    public static FMText create(String text) {
        FMText result = createEmpty();
        if (text != null) {
            result.append(text);
        }
        return result;
    }

    /** A new, empty text; it lives as {@link #create(String)} says. */
    public static FMText createEmpty() {
        FMText result = new FMText(0);
        result.cToken = result._createEmptyText();
        return result;
    }

    /** The handle of the text, for the module's natives. */
    public long getToken() {
        return live();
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

    // The handle for a native; refuses a closed value instead of handing FileMaker a deleted object.
    private long live() {
        OutsideCallValues.Owner current = owner;
        if (current != null && current.isClosed()) {
            throw new IllegalStateException("This FMText was closed; a closed value cannot be used");
        }
        if (viewOf instanceof FMData && ((FMData) viewOf).isClosed()) {
            throw new IllegalStateException("The FMData this text belongs to was closed");
        }
        return cToken;
    }


    /** The length in UTF-16 units. */
    public long length() {
        return _getTextLength(live());
    }

    /** Appends every unit of a string, U+0000 included. */
    public void append(String text) {
        if (text == null) {
            throw new NullPointerException("text");
        }
        int length = text.length();
        if (length == 0) {
            return;
        }
        char[] chunk = new char[Math.min(length, CHUNK)];
        for (int start = 0; start < length; start += chunk.length) {
            int count = Math.min(chunk.length, length - start);
            text.getChars(start, start + count, chunk, 0);
            _appendCharArray(live(), chunk, 0, count);
        }
    }

    /** Appends {@code count} units of {@code characters} from {@code offset} on. */
    public void append(char[] characters, int offset, int count) {
        checkRange(characters, offset, count);
        if (count == 0) {
            return;
        }
        if (characters.length <= CHUNK) {
            _appendCharArray(live(), characters, offset, count);
            return;
        }
        // The native copies the whole Java array in and out; a small scratch array keeps that cheap.
        char[] chunk = new char[CHUNK];
        for (int done = 0; done < count; done += CHUNK) {
            int piece = Math.min(CHUNK, count - done);
            System.arraycopy(characters, offset + done, chunk, 0, piece);
            _appendCharArray(live(), chunk, 0, piece);
        }
    }

    /** Appends another text, styles included. */
    public void appendText(FMText other) {
        if (other == null) {
            throw new NullPointerException("other");
        }
        jni_appendText(live(), other.getToken());
        OutsideCallValues.keepAlive(other.owner);
    }

    /** Copies the text, styles included, into a data value (native type text). */
    public void writeToData(FMData data) {
        if (data == null) {
            throw new NullPointerException("data");
        }
        _writeToData(live(), data.getToken());
        OutsideCallValues.keepAlive(data.owner);
    }

    /**
     * Reads {@code count} units from text position {@code position} into {@code target} from
     * {@code offset} on.
     *
     * @throws IndexOutOfBoundsException when the range lies outside the array or the text
     */
    public void getCharacters(long position, char[] target, int offset, int count) {
        checkRange(target, offset, count);
        if (position < 0 || position + count > length()) {
            throw new IndexOutOfBoundsException(
                    "Units " + position + " to " + (position + count) + " are not inside a text of " + length());
        }
        if (count == 0) {
            return;
        }
        // The native writes the range straight into the array, in pieces of its own.
        _getCharArray(live(), position, target, offset, count);
    }

    /** The whole text as a string, U+0000 included. */
    public String getAsString() {
        long size = length();
        if (size > Integer.MAX_VALUE) {
            throw new IllegalStateException("A text of " + size + " units does not fit in a Java string");
        }
        int length = (int) size;
        if (length == 0) {
            return "";
        }
        char[] units = new char[length];
        _getCharArray(live(), 0, units, 0, length);
        return new String(units);
    }

    /** The text's units from {@code start} up to {@code end}, as a string. */
    public String substring(long start, long end) {
        if (start < 0 || end < start || end - start > Integer.MAX_VALUE) {
            throw new IndexOutOfBoundsException("No range " + start + " to " + end);
        }
        char[] characters = new char[(int) (end - start)];
        getCharacters(start, characters, 0, characters.length);
        return new String(characters);
    }

    /**
     * Sets a style on {@code count} units from {@code position} on; {@link #Size_End} reaches to the
     * end of the text.
     */
    public void setStyle(FMCharacterStyle style, long position, long count) {
        if (style == null) {
            throw new NullPointerException("style");
        }
        if (position < 0 || count < Size_End) {
            throw new IndexOutOfBoundsException("No range of " + count + " units at " + position);
        }
        jni_setStyle(live(), style.getToken(), position, count);
        OutsideCallValues.keepAlive(style.owner);
    }

    /** A new style object holding the style of the unit at {@code position}. */
    public FMCharacterStyle getStyle(long position) {
        if (position < 0) {
            throw new IndexOutOfBoundsException("No unit at " + position);
        }
        return FMCharacterStyle.made(jni_getStyle(live(), position));
    }

    /** A new style object holding the text's default style. */
    public FMCharacterStyle getDefaultStyle() {
        return FMCharacterStyle.made(jni_getDefaultStyle(live()));
    }

    /** The text's contents; same as {@link #getAsString()}. */
    @Override
    public String toString() {
        return getAsString();
    }

    private static void checkRange(char[] characters, int offset, int count) {
        if (characters == null) {
            throw new NullPointerException("characters");
        }
        if (offset < 0 || count < 0 || offset > characters.length - count) {
            throw new IndexOutOfBoundsException(
                    "Offset " + offset + " and count " + count + " do not fit an array of " + characters.length);
        }
    }

    private native long _createText(String text);
    private native long _createEmptyText();
    private native void _appendCharArray(long text, char[] characters, int offset, int count);
    private native void _writeToData(long text, long data);
    private native void jni_appendText(long text, long other);
    private native void jni_setStyle(long text, long style, long position, long count);
    private native long jni_getStyle(long text, long position);
    private native long jni_getDefaultStyle(long text);
    private native long _getTextLength(long text);
    private native void _getCharArray(long text, long position, char[] target, int offset, int count);
}
