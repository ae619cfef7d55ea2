package com.kelvo.xplug.testing;

import com.kelvo.xplug.types.QuadChar;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * Container data as FileMaker keeps it: streams in order, each a four-character type ("FNAM", "JPEG",
 * "SIZE", ...) and its bytes. Immutable: {@link #with} returns a new container.
 */
public final class Container {
    /** One stream of a container. */
    public static final class Stream {
        private final String type;
        private final byte[] bytes;

        Stream(String type, byte[] bytes) {
            this.type = type;
            this.bytes = bytes;
        }

        public String getType() {
            return type;
        }

        /** A copy of the stream's bytes. */
        public byte[] getBytes() {
            return bytes.clone();
        }

        @Override
        public boolean equals(Object other) {
            return other instanceof Stream && type.equals(((Stream) other).type)
                   && Arrays.equals(bytes, ((Stream) other).bytes);
        }

        @Override
        public int hashCode() {
            return type.hashCode() * 31 + Arrays.hashCode(bytes);
        }

        @Override
        public String toString() {
            return type + ":" + bytes.length;
        }
    }

    private static final Container EMPTY = new Container(Collections.<Stream>emptyList());

    private final List<Stream> streams;

    private Container(List<Stream> streams) {
        this.streams = streams;
    }

    /** A container without streams; add them with {@link #with}. */
    public static Container empty() {
        return EMPTY;
    }

    /** A container of one stream. */
    public static Container of(String type, byte[] bytes) {
        return EMPTY.with(type, bytes);
    }

    /**
     * This container with one more stream at its end.
     *
     * @throws IllegalArgumentException for a type that is not four characters from U+0001 to U+007F, or
     *         one the container holds already
     */
    public Container with(String type, byte[] bytes) {
        if (!QuadChar.isValid(type)) {
            throw new IllegalArgumentException("A stream type has four characters from U+0001 to U+007F: \""
                                               + type + "\"");
        }
        if (bytes == null) {
            throw new NullPointerException("bytes");
        }
        if (indexOf(type) >= 0) {
            throw new IllegalArgumentException("The container holds a " + type + " stream already");
        }
        List<Stream> grown = new ArrayList<Stream>(streams);
        grown.add(new Stream(type, bytes.clone()));
        return new Container(Collections.unmodifiableList(grown));
    }

    public List<Stream> getStreams() {
        return streams;
    }

    /** The index of the stream of {@code type}, or -1. */
    public int indexOf(String type) {
        for (int i = 0; i < streams.size(); i++) {
            if (streams.get(i).getType().equals(type)) {
                return i;
            }
        }
        return -1;
    }

    /** The bytes of the stream of {@code type}, or null when there is none. */
    public byte[] getBytes(String type) {
        int index = indexOf(type);
        return index < 0 ? null : streams.get(index).getBytes();
    }

    int[] packedTypes() {
        int[] types = new int[streams.size()];
        for (int i = 0; i < types.length; i++) {
            String type = streams.get(i).getType();
            types[i] = (type.charAt(0) << 24) | (type.charAt(1) << 16) | (type.charAt(2) << 8) | type.charAt(3);
        }
        return types;
    }

    byte[][] streamBytes() {
        byte[][] bytes = new byte[streams.size()][];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = streams.get(i).bytes;
        }
        return bytes;
    }

    static String typeName(int packed) {
        return new String(new char[] {(char) ((packed >>> 24) & 0xFF), (char) ((packed >>> 16) & 0xFF),
                                      (char) ((packed >>> 8) & 0xFF), (char) (packed & 0xFF)});
    }

    static Container read(int[] types, List<byte[]> bytes) {
        List<Stream> streams = new ArrayList<Stream>(types.length);
        for (int i = 0; i < types.length; i++) {
            streams.add(new Stream(typeName(types[i]), bytes.get(i)));
        }
        return new Container(Collections.unmodifiableList(streams));
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Container && streams.equals(((Container) other).streams);
    }

    @Override
    public int hashCode() {
        return streams.hashCode();
    }

    @Override
    public String toString() {
        return "Container" + streams;
    }
}
