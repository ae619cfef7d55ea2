package com.kelvo.xplug.types;

/**
 * A FileMaker character style: font, face, size and color. FileMaker does not report a style's color
 * back, so the channels last set are kept here. One thread at a time.
 *
 * <p>Made inside a function call (on the thread FileMaker calls the plug-in on), it belongs to that call
 * and is deleted when the call returns: do not keep it past the call or hand it to another thread. Made
 * outside any call (on a thread of the plug-in's own while no call of FileMaker runs on it, or during
 * start-up and shutdown), it belongs to this object: it lives until {@link #close()} or until the
 * garbage collector finds this object unreachable, and then FileMaker deletes it. Close such values as
 * soon as they are done with, best with try-with-resources; see {@link OutsideCallValues}.
 */
public final class FMCharacterStyle implements AutoCloseable {
    public static final int Face_Plain = 0;
    public static final int Face_Strikethrough = 1;
    public static final int Face_SmallCaps = 2;
    public static final int Face_Superscript = 4;
    public static final int Face_Subscript = 8;
    public static final int Face_Uppercase = 16;
    public static final int Face_Lowercase = 32;
    public static final int Face_Titlecase = 48;
    public static final int Face_WordUnderline = 64;
    public static final int Face_DoubleUnderline = 128;
    public static final int Face_Bold = 256;
    public static final int Face_Italic = 512;
    public static final int Face_Underline = 1024;
    public static final int Face_Outline = 2048;
    public static final int Face_Shadow = 4096;
    public static final int Face_Condense = 8192;
    public static final int Face_Extend = 16384;
    public static final int Face_AllStyles = 32767;

    private long cToken;
    // Set when the style was made outside any call (see OutsideCallValues).
    OutsideCallValues.Owner owner;
    private int red;
    private int green;
    private int blue;
    private int alpha = 255;

    public FMCharacterStyle(long token) {
        this.cToken = token;
    }

    /** A new style; inside a function call it lives until the call returns, outside until closed. */
    public static FMCharacterStyle create() {
        FMCharacterStyle style = new FMCharacterStyle(0);
        style.cToken = style._createCharacterStyle();
        return style;
    }

    /** The handle of the style, for the module's natives. */
    public long getToken() {
        return live();
    }

    // A style a native of another value made: outside any call, it takes the owner the module handed over.
    static FMCharacterStyle made(long token) {
        FMCharacterStyle style = new FMCharacterStyle(token);
        style.owner = OutsideCallValues.take(token);
        return style;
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
            throw new IllegalStateException("This FMCharacterStyle was closed; a closed value cannot be used");
        }
        return cToken;
    }


    public void setFace(int face) {
        jni_setface(live(), face);
    }

    public int getFace() {
        return jni_getFace(live());
    }

    public void setFontID(int font) {
        jni_setFontID(live(), font);
    }

    public int getFontID() {
        return jni_getFontID(live());
    }

    public void setFontSize(int size) {
        jni_setFontSize(live(), size);
    }

    public int getFontSize() {
        return jni_getFontSize(live());
    }

    /** Channels 0 to 255; only the low 8 bits of each reach FileMaker. */
    public void setColor(int red, int green, int blue, int alpha) {
        jni_setColor(live(), red, green, blue, alpha);
        this.red = red & 0xFF;
        this.green = green & 0xFF;
        this.blue = blue & 0xFF;
        this.alpha = alpha & 0xFF;
    }

    public int getRed() {
        return red;
    }

    public int getGreen() {
        return green;
    }

    public int getBlue() {
        return blue;
    }

    public int getAlpha() {
        return alpha;
    }

    private native long _createCharacterStyle();
    private native void jni_setface(long style, int face);
    private native void jni_setFontID(long style, int font);
    private native void jni_setFontSize(long style, int size);
    private native void jni_setColor(long style, int red, int green, int blue, int alpha);
    private native int jni_getFace(long style);
    private native int jni_getFontID(long style);
    private native int jni_getFontSize(long style);
}
