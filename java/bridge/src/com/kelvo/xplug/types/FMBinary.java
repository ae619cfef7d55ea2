package com.kelvo.xplug.types;

/**
 * FileMaker container contents: streams of bytes, each labelled with a four-character type. Streams are
 * numbered from 0 in the host's order. One thread at a time.
 *
 * <p>Made inside a function call (on the thread FileMaker calls the plug-in on), it belongs to that call
 * and is deleted when the call returns: do not keep it past the call or hand it to another thread. Made
 * outside any call (on a thread of the plug-in's own while no call of FileMaker runs on it, or during
 * start-up and shutdown), it belongs to this object: it lives until {@link #close()} or until the
 * garbage collector finds this object unreachable, and then FileMaker deletes it. Close such values as
 * soon as they are done with, best with try-with-resources; see {@link OutsideCallValues}.
 */
public final class FMBinary implements AutoCloseable {
    // Reads into a caller's buffer at an offset go through a scratch array of at most this many bytes.
    static final int CHUNK = 65536;

    private long cToken;
    // Set when the contents were made outside any call (see OutsideCallValues).
    OutsideCallValues.Owner owner;

    public FMBinary(long token) {
        this.cToken = token;
    }

    /** New, empty container contents; inside a function call they live until the call returns, outside until closed. */
    public static FMBinary create() {
        FMBinary binary = new FMBinary(0);
        binary.cToken = binary._createBinary();
        return binary;
    }

    /** The handle of the contents, for the module's natives. */
    public long getToken() {
        return live();
    }

    // Contents a native of another value made: outside any call, they take the owner the module handed over.
    static FMBinary made(long token) {
        FMBinary binary = new FMBinary(token);
        binary.owner = OutsideCallValues.take(token);
        return binary;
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
            throw new IllegalStateException("This FMBinary was closed; a closed value cannot be used");
        }
        return cToken;
    }


    public int getStreamCount() {
        return _getStreamCount(live());
    }

    /** The bytes of all streams together. */
    public long getTotalSize() {
        return _getTotalSize(live());
    }

    /** The number of bytes of stream {@code index}. */
    public int getSize(int index) {
        checkIndex(index);
        return _getSize(live(), index);
    }

    /**
     * The type of stream {@code index} as the host reports it: normally four characters, shorter when
     * the host's code holds a zero byte.
     */
    public String getTypeName(int index) {
        checkIndex(index);
        return _getTypeForIndex(live(), index);
    }

    /**
     * The type of stream {@code index}.
     *
     * @throws IllegalStateException when the host's code is not four characters from U+0001 to U+007F
     */
    public QuadChar getType(int index) {
        String name = getTypeName(index);
        if (!QuadChar.isValid(name)) {
            throw new IllegalStateException("Stream " + index + " has the type \"" + name
                                            + "\", which is no four-character code");
        }
        return new QuadChar(name);
    }

    /** The index of the stream of a type, or -1 when there is none. */
    public int indexOf(QuadChar type) {
        if (type == null) {
            throw new NullPointerException("type");
        }
        String wanted = type.toString();
        int count = getStreamCount();
        for (int i = 0; i < count; i++) {
            if (wanted.equals(_getTypeForIndex(live(), i))) {
                return i;
            }
        }
        return -1;
    }

    /**
     * Reads {@code count} bytes of stream {@code index}, from byte {@code position} of the stream, into
     * {@code target} from {@code offset} on.
     *
     * @throws IndexOutOfBoundsException when the range lies outside the array or the stream
     */
    public void getData(int index, int position, byte[] target, int offset, int count) {
        if (target == null) {
            throw new NullPointerException("target");
        }
        if (offset < 0 || count < 0 || offset > target.length - count) {
            throw new IndexOutOfBoundsException(
                    "Offset " + offset + " and count " + count + " do not fit an array of " + target.length);
        }
        int size = getSize(index);
        if (position < 0 || position > size - count) {
            throw new IndexOutOfBoundsException(
                    "Bytes " + position + " to " + ((long) position + count) + " are not inside a stream of " + size);
        }
        if (count == 0) {
            return;
        }
        // The native writes from element 0 on, in pieces of its own, straight into the array it is given:
        // the caller's array is handed over whenever the range starts there.
        if (offset == 0) {
            _getData(live(), index, position, count, target);
            return;
        }
        byte[] chunk = new byte[Math.min(count, CHUNK)];
        for (int done = 0; done < count; done += chunk.length) {
            int piece = Math.min(chunk.length, count - done);
            _getData(live(), index, position + done, piece, chunk);
            System.arraycopy(chunk, 0, target, offset + done, piece);
        }
    }

    /** All bytes of stream {@code index}. */
    public byte[] getData(int index) {
        byte[] bytes = new byte[getSize(index)];
        getData(index, 0, bytes, 0, bytes.length);
        return bytes;
    }

    /** All bytes of the stream of a type, or null when there is none. */
    public byte[] getData(QuadChar type) {
        int index = indexOf(type);
        return index < 0 ? null : getData(index);
    }

    /** The bytes of stream {@code index} read as UTF-16 text in the machine's byte order. */
    public String getUnicodeString(int index) {
        checkIndex(index);
        return _getUnicodeString(live(), index);
    }

    /** Adds a stream of a type with a copy of the bytes, replacing a stream of that type if there is one. */
    public void addStream(QuadChar type, byte[] data) {
        if (type == null) {
            throw new NullPointerException("type");
        }
        if (data == null) {
            throw new NullPointerException("data");
        }
        // The host would keep both streams; a container holds one stream per type.
        _removeStream(live(), type.toString());
        _addStream(live(), type.toString(), data.length, data);
    }

    /** Removes the stream of a type; nothing happens when there is none. */
    public void removeStream(QuadChar type) {
        if (type == null) {
            throw new NullPointerException("type");
        }
        _removeStream(live(), type.toString());
    }

    public void removeAllStreams() {
        _removeAllStreams(live());
    }

    private void checkIndex(int index) {
        int count = getStreamCount();
        if (index < 0 || index >= count) {
            throw new IndexOutOfBoundsException("No stream " + index + " among " + count);
        }
    }

    private native long _createBinary();
    private native int _getStreamCount(long binary);
    private native long _getTotalSize(long binary);
    private native int _getSize(long binary, int stream);
    private native String _getTypeForIndex(long binary, int stream);
    private native void _getData(long binary, int stream, int offset, int count, byte[] target);
    private native String _getUnicodeString(long binary, int stream);
    private native void _addStream(long binary, String type, int count, byte[] source);
    private native void _removeStream(long binary, String type);
    private native void _removeAllStreams(long binary);
}
