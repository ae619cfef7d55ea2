package com.kelvo.xplug.testing;

import com.kelvo.xplug.types.FMCharacterStyle;

/**
 * The style of one character of a text as FileMaker keeps it: font id, face bits (the
 * {@link FMCharacterStyle} {@code Face_} constants), size and color. Immutable.
 */
public final class TextStyle {
    /** FileMaker's style for text without one: font 0, plain, 12 points, opaque black. */
    public static final TextStyle DEFAULT = new TextStyle(0, FMCharacterStyle.Face_Plain, 12, 0, 0, 0, 255);

    private final int font;
    private final int face;
    private final int size;
    private final int red;
    private final int green;
    private final int blue;
    private final int alpha;

    /** @throws IllegalArgumentException for a font, face or size outside 0..65535 or a color part outside 0..255 */
    public TextStyle(int font, int face, int size, int red, int green, int blue, int alpha) {
        this.font = checkRange(font, 0xFFFF, "font");
        this.face = checkRange(face, 0xFFFF, "face");
        this.size = checkRange(size, 0xFFFF, "size");
        this.red = checkRange(red, 0xFF, "red");
        this.green = checkRange(green, 0xFF, "green");
        this.blue = checkRange(blue, 0xFF, "blue");
        this.alpha = checkRange(alpha, 0xFF, "alpha");
    }

    /** The default style with other face bits, for example {@code FMCharacterStyle.Face_Bold}. */
    public static TextStyle withFace(int face) {
        return new TextStyle(DEFAULT.font, face, DEFAULT.size, DEFAULT.red, DEFAULT.green, DEFAULT.blue,
                DEFAULT.alpha);
    }

    private static int checkRange(int value, int most, String what) {
        if (value < 0 || value > most) {
            throw new IllegalArgumentException("A style's " + what + " is from 0 to " + most + ", not " + value);
        }
        return value;
    }

    public int getFont() {
        return font;
    }

    public int getFace() {
        return face;
    }

    public int getSize() {
        return size;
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

    int packedColor() {
        return (red << 24) | (green << 16) | (blue << 8) | alpha;
    }

    static TextStyle fromPacked(int font, int face, int size, int color) {
        return new TextStyle(font, face, size, (color >>> 24) & 0xFF, (color >>> 16) & 0xFF, (color >>> 8) & 0xFF,
                color & 0xFF);
    }

    @Override
    public boolean equals(Object other) {
        if (!(other instanceof TextStyle)) {
            return false;
        }
        TextStyle style = (TextStyle) other;
        return font == style.font && face == style.face && size == style.size && packedColor() == style.packedColor();
    }

    @Override
    public int hashCode() {
        return ((font * 31 + face) * 31 + size) * 31 + packedColor();
    }

    @Override
    public String toString() {
        return "TextStyle[font " + font + ", face " + face + ", size " + size + ", color " + red + "/" + green + "/"
               + blue + "/" + alpha + "]";
    }
}
