package com.kelvo.xplug.testing;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * A text with a style for each of its UTF-16 units, as FileMaker hands styled text to a function and
 * gets it back. Immutable: {@link #withStyle} returns a new text.
 */
public final class StyledText {
    private final String text;
    private final TextStyle[] styles;

    private StyledText(String text, TextStyle[] styles) {
        this.text = text;
        this.styles = styles;
    }

    /** The text with every unit in {@link TextStyle#DEFAULT}. */
    public static StyledText of(String text) {
        if (text == null) {
            throw new NullPointerException("text");
        }
        TextStyle[] styles = new TextStyle[text.length()];
        Arrays.fill(styles, TextStyle.DEFAULT);
        return new StyledText(text, styles);
    }

    /** The text with one style per unit. */
    public static StyledText of(String text, List<TextStyle> styles) {
        if (text == null || styles == null) {
            throw new NullPointerException(text == null ? "text" : "styles");
        }
        if (styles.size() != text.length()) {
            throw new IllegalArgumentException("A text of " + text.length() + " units needs as many styles, not "
                                               + styles.size());
        }
        TextStyle[] copied = styles.toArray(new TextStyle[0]);
        for (TextStyle style : copied) {
            if (style == null) {
                throw new NullPointerException("a style");
            }
        }
        return new StyledText(text, copied);
    }

    /** This text with {@code style} on the units from {@code start} on, {@code count} of them. */
    public StyledText withStyle(TextStyle style, int start, int count) {
        if (style == null) {
            throw new NullPointerException("style");
        }
        if (start < 0 || count < 0 || start > text.length() - count) {
            throw new IndexOutOfBoundsException("Units " + start + " to " + (start + count) + " of a text of "
                                                + text.length());
        }
        TextStyle[] changed = styles.clone();
        Arrays.fill(changed, start, start + count, style);
        return new StyledText(text, changed);
    }

    public String getText() {
        return text;
    }

    /** The style of the unit at {@code index}. */
    public TextStyle getStyle(int index) {
        return styles[index];
    }

    /** One style per unit. */
    public List<TextStyle> getStyles() {
        return Collections.unmodifiableList(new ArrayList<TextStyle>(Arrays.asList(styles)));
    }

    int[] packedStyles() {
        int[] packed = new int[styles.length * 4];
        for (int i = 0; i < styles.length; i++) {
            packed[4 * i] = styles[i].getFont();
            packed[4 * i + 1] = styles[i].getFace();
            packed[4 * i + 2] = styles[i].getSize();
            packed[4 * i + 3] = styles[i].packedColor();
        }
        return packed;
    }

    static StyledText fromPacked(String text, int[] packed) {
        if (packed.length != text.length() * 4) {
            return of(text);
        }
        TextStyle[] styles = new TextStyle[text.length()];
        for (int i = 0; i < styles.length; i++) {
            styles[i] = TextStyle.fromPacked(packed[4 * i], packed[4 * i + 1], packed[4 * i + 2], packed[4 * i + 3]);
        }
        return new StyledText(text, styles);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof StyledText && text.equals(((StyledText) other).text)
               && Arrays.equals(styles, ((StyledText) other).styles);
    }

    @Override
    public int hashCode() {
        return text.hashCode() * 31 + Arrays.hashCode(styles);
    }

    @Override
    public String toString() {
        return text;
    }
}
