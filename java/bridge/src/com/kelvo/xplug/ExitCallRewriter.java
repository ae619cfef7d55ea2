package com.kelvo.xplug;

import java.nio.charset.Charset;
import java.util.Arrays;

/**
 * Turns a class file's calls of {@code System.exit(int)}, {@code Runtime.exit(int)} and
 * {@code Runtime.halt(int)} into calls of {@link ExitGuard}, which refuses them. Only a class whose
 * constant pool names one of the three methods is changed; any other comes back as null.
 *
 * <p>{@code System.exit} is static: its method reference is pointed at {@code ExitGuard.exit(I)V}, so
 * every instruction and method handle that names it calls the guard. {@code Runtime.exit} and
 * {@code halt} are called with {@code invokevirtual} on the runtime: each such instruction becomes an
 * {@code invokestatic} of the guard's method of the same name taking {@code (Runtime, int)}, of the same
 * length and with the same effect on the stack, so that no offset, branch or stack map of the method
 * changes; a method handle of kind {@code REF_invokeVirtual} to them (a method reference such as
 * {@code Runtime.getRuntime()::exit}) becomes one of kind {@code REF_invokeStatic} to the same guard
 * method. The new constants are appended to the pool; nothing else in the file moves but by their length.
 *
 * <p>Reads class files of any version whose constant pool tags are known here. Any thread.
 */
final class ExitCallRewriter {
    /** A class file this reader cannot read; the message says where it stopped. */
    static final class Unreadable extends Exception {
        private static final long serialVersionUID = 1L;

        Unreadable(String reason) {
            super(reason);
        }
    }

    /** A class file whose calls cannot be turned: its constant pool has no room for the guard's constants. */
    static final class NoRoom extends Exception {
        private static final long serialVersionUID = 1L;

        NoRoom(String reason) {
            super(reason);
        }
    }

    private static final Charset ASCII = Charset.forName("US-ASCII");

    // Constant pool tags.
    private static final int UTF8 = 1;
    private static final int INTEGER = 3;
    private static final int FLOAT = 4;
    private static final int LONG = 5;
    private static final int DOUBLE = 6;
    private static final int CLASS = 7;
    private static final int STRING = 8;
    private static final int FIELD_REF = 9;
    private static final int METHOD_REF = 10;
    private static final int INTERFACE_METHOD_REF = 11;
    private static final int NAME_AND_TYPE = 12;
    private static final int METHOD_HANDLE = 15;
    private static final int METHOD_TYPE = 16;
    private static final int DYNAMIC = 17;
    private static final int INVOKE_DYNAMIC = 18;
    private static final int MODULE = 19;
    private static final int PACKAGE = 20;

    // Method handle kinds.
    private static final int REF_INVOKE_VIRTUAL = 5;
    private static final int REF_INVOKE_STATIC = 6;

    // Opcodes the walk over a method's code needs by name.
    private static final int TABLESWITCH = 0xaa;
    private static final int LOOKUPSWITCH = 0xab;
    private static final int INVOKEVIRTUAL = 0xb6;
    private static final int INVOKESTATIC = 0xb8;
    private static final int WIDE = 0xc4;
    private static final int IINC = 0x84;

    // The length of each instruction of a fixed length, by opcode; 0 for the switches and wide, which
    // are measured where they stand, and -1 for the bytes that are no instruction.
    private static final int[] INSTRUCTION_LENGTHS = instructionLengths();

    private static final byte[] SYSTEM = ascii("java/lang/System");
    private static final byte[] RUNTIME = ascii("java/lang/Runtime");
    private static final byte[] EXIT = ascii("exit");
    private static final byte[] HALT = ascii("halt");
    private static final byte[] INT_TO_VOID = ascii("(I)V");
    private static final byte[] CODE = ascii("Code");
    private static final byte[] GUARD_CLASS = ascii(ExitGuard.class.getName().replace('.', '/'));
    private static final byte[] RUNTIME_GUARD_DESCRIPTOR = ascii("(Ljava/lang/Runtime;I)V");

    private final byte[] bytes;
    private int position;
    // Where each constant's tag is; 0 for the unusable slot after a long or a double.
    private int[] constants;

    private ExitCallRewriter(byte[] bytes) {
        this.bytes = bytes;
    }

    /**
     * The class file with its calls that would end the process turned into calls of {@link ExitGuard}, or
     * null when it makes none.
     *
     * @throws Unreadable when the file cannot be read (damaged, or of a kind not known here)
     * @throws NoRoom when the file calls one of them but its constant pool is full
     */
    static byte[] rewrite(byte[] classFile) throws Unreadable, NoRoom {
        try {
            return new ExitCallRewriter(classFile).rewrite();
        } catch (ArrayIndexOutOfBoundsException past) {
            throw new Unreadable("the file ends inside a structure");
        }
    }

    private byte[] rewrite() throws Unreadable, NoRoom {
        if (bytes.length < 10 || readInt(0) != 0xCAFEBABE) {
            throw new Unreadable("no class file signature");
        }
        position = 8;
        readConstants();
        int poolEnd = position;

        // The method references to the three methods.
        int count = constants.length;
        boolean[] systemExit = new boolean[count];
        boolean[] runtimeCall = new boolean[count];
        int systemExits = 0;
        int runtimeCalls = 0;
        for (int i = 1; i < count; i++) {
            int at = constants[i];
            if (at == 0 || bytes[at] != METHOD_REF) {
                continue;
            }
            int owner = utf8At(readU2(constant(readU2(at + 1), CLASS) + 1));
            int nameAndType = constant(readU2(at + 3), NAME_AND_TYPE);
            int name = utf8At(readU2(nameAndType + 1));
            int descriptor = utf8At(readU2(nameAndType + 3));
            if (!utf8Is(descriptor, INT_TO_VOID)) {
                continue;
            }
            if (utf8Is(owner, SYSTEM) && utf8Is(name, EXIT)) {
                systemExit[i] = true;
                systemExits++;
            } else if (utf8Is(owner, RUNTIME) && (utf8Is(name, EXIT) || utf8Is(name, HALT))) {
                runtimeCall[i] = true;
                runtimeCalls++;
            }
        }
        if (systemExits == 0 && runtimeCalls == 0) {
            return null;
        }

        // The constants to append: the guard's class, and for each Runtime method reference the guard's
        // method of the same name taking the runtime first.
        int added = 2 + (runtimeCalls > 0 ? 1 + 2 * runtimeCalls : 0);
        if (count + added > 0xFFFF) {
            throw new NoRoom("its constant pool holds " + (count - 1) + " constants, and " + added
                             + " more do not fit");
        }
        ByteBuilder appended = new ByteBuilder();
        int guardName = count;
        appended.u1(UTF8).u2(GUARD_CLASS.length).bytes(GUARD_CLASS);
        int guardClass = count + 1;
        appended.u1(CLASS).u2(guardName);
        int next = count + 2;
        int[] replacement = new int[count];
        if (runtimeCalls > 0) {
            int descriptor = next++;
            appended.u1(UTF8).u2(RUNTIME_GUARD_DESCRIPTOR.length).bytes(RUNTIME_GUARD_DESCRIPTOR);
            for (int i = 1; i < count; i++) {
                if (!runtimeCall[i]) {
                    continue;
                }
                int name = readU2(constants[readU2(constants[i] + 3)] + 1);
                int nameAndType = next++;
                appended.u1(NAME_AND_TYPE).u2(name).u2(descriptor);
                replacement[i] = next++;
                appended.u1(METHOD_REF).u2(guardClass).u2(nameAndType);
            }
        }

        // The instructions that call Runtime's methods, found by walking every method's code.
        int[] calls = runtimeCalls > 0 ? findRuntimeCalls(replacement) : new int[0];

        byte[] out = new byte[bytes.length + appended.length()];
        int shift = appended.length();
        System.arraycopy(bytes, 0, out, 0, poolEnd);
        writeU2(out, 8, count + added);
        System.arraycopy(appended.array(), 0, out, poolEnd, shift);
        System.arraycopy(bytes, poolEnd, out, poolEnd + shift, bytes.length - poolEnd);
        for (int i = 1; i < count; i++) {
            int at = constants[i];
            if (at == 0) {
                continue;
            }
            if (systemExit[i]) {
                writeU2(out, at + 1, guardClass);
            } else if (bytes[at] == METHOD_HANDLE && bytes[at + 1] == REF_INVOKE_VIRTUAL) {
                int target = readU2(at + 2);
                if (target < count && runtimeCall[target]) {
                    out[at + 1] = (byte) REF_INVOKE_STATIC;
                    writeU2(out, at + 2, replacement[target]);
                }
            }
        }
        for (int call : calls) {
            int at = call + shift;
            out[at] = (byte) INVOKESTATIC;
            writeU2(out, at + 1, replacement[readU2(call + 1)]);
        }
        return out;
    }

    private void readConstants() throws Unreadable {
        int count = u2();
        if (count == 0) {
            throw new Unreadable("an empty constant pool");
        }
        constants = new int[count];
        for (int i = 1; i < count; i++) {
            constants[i] = position;
            int tag = u1();
            switch (tag) {
                case UTF8:
                    skip(u2());
                    break;
                case CLASS:
                case STRING:
                case METHOD_TYPE:
                case MODULE:
                case PACKAGE:
                    skip(2);
                    break;
                case METHOD_HANDLE:
                    skip(3);
                    break;
                case INTEGER:
                case FLOAT:
                case FIELD_REF:
                case METHOD_REF:
                case INTERFACE_METHOD_REF:
                case NAME_AND_TYPE:
                case DYNAMIC:
                case INVOKE_DYNAMIC:
                    skip(4);
                    break;
                case LONG:
                case DOUBLE:
                    // Eight bytes, and the next slot, which must be in the pool, is unusable.
                    skip(8);
                    if (++i >= count) {
                        throw new Unreadable("a long or double constant in the pool's last slot");
                    }
                    break;
                default:
                    throw new Unreadable("constant " + i + " has the unknown tag " + tag);
            }
        }
    }

    // The offsets of the invokevirtual instructions whose method reference has a replacement.
    private int[] findRuntimeCalls(int[] replacement) throws Unreadable {
        int[] found = new int[8];
        int foundCount = 0;
        skip(6); // access flags, this class, superclass
        skip(2 * u2()); // interfaces
        for (int fields = u2(); fields > 0; fields--) {
            skip(6);
            skipAttributes();
        }
        for (int methods = u2(); methods > 0; methods--) {
            skip(6);
            for (int attributes = u2(); attributes > 0; attributes--) {
                int name = u2();
                int length = u4();
                if (length < 0 || length > bytes.length - position) {
                    throw new Unreadable("an attribute runs past the end of the file");
                }
                int end = position + length;
                if (utf8Is(utf8At(name), CODE)) {
                    skip(4); // max_stack, max_locals
                    int codeLength = u4();
                    if (codeLength < 0 || codeLength > end - position) {
                        throw new Unreadable("a method's code runs past its attribute");
                    }
                    int start = position;
                    int codeEnd = start + codeLength;
                    for (int at = start; at < codeEnd; ) {
                        int opcode = bytes[at] & 0xFF;
                        int length1 = instructionLength(at, start, codeEnd);
                        if (opcode == INVOKEVIRTUAL) {
                            int target = readU2(at + 1);
                            if (target < replacement.length && replacement[target] != 0) {
                                if (foundCount == found.length) {
                                    found = Arrays.copyOf(found, found.length * 2);
                                }
                                found[foundCount++] = at;
                            }
                        }
                        at += length1;
                    }
                }
                position = end;
            }
        }
        skipAttributes();
        if (position != bytes.length) {
            throw new Unreadable("bytes after the class's attributes");
        }
        return Arrays.copyOf(found, foundCount);
    }

    // The length of the instruction at `at` of the code from `start` to `end`, checked to end inside it.
    private int instructionLength(int at, int start, int end) throws Unreadable {
        int opcode = bytes[at] & 0xFF;
        int length = INSTRUCTION_LENGTHS[opcode];
        if (opcode == TABLESWITCH || opcode == LOOKUPSWITCH) {
            // The operands start at the next multiple of four from the code's start.
            int operands = at + 1 + (3 - (at - start) % 4);
            if (operands + 12 > end) {
                throw new Unreadable("a switch runs past its method's code");
            }
            long entries;
            if (opcode == TABLESWITCH) {
                long low = readInt(operands + 4);
                long high = readInt(operands + 8);
                entries = high - low + 1;
                length = entries < 0 ? -1 : (int) Math.min(Integer.MAX_VALUE, operands - at + 12 + 4 * entries);
            } else {
                entries = readInt(operands + 4);
                length = entries < 0 ? -1 : (int) Math.min(Integer.MAX_VALUE, operands - at + 8 + 8 * entries);
            }
        } else if (opcode == WIDE) {
            length = at + 1 < end && (bytes[at + 1] & 0xFF) == IINC ? 6 : 4;
        }
        if (length <= 0) {
            throw new Unreadable("the byte " + opcode + " at " + (at - start) + " of a method's code is no instruction");
        }
        if (length > end - at) {
            throw new Unreadable("an instruction runs past its method's code");
        }
        return length;
    }

    private static int[] instructionLengths() {
        int[] lengths = new int[256];
        Arrays.fill(lengths, -1);
        // Without operands: constants, loads and stores by number, arithmetic, conversions,
        // comparisons, returns, arraylength, athrow, monitors.
        Arrays.fill(lengths, 0x00, 0x10, 1);
        Arrays.fill(lengths, 0x1a, 0x36, 1);
        Arrays.fill(lengths, 0x3b, 0x84, 1);
        Arrays.fill(lengths, 0x85, 0x99, 1);
        Arrays.fill(lengths, 0xac, 0xb2, 1);
        lengths[0xbe] = 1;
        lengths[0xbf] = 1;
        lengths[0xc2] = 1;
        lengths[0xc3] = 1;
        // bipush, ldc, loads and stores by index, ret, newarray.
        lengths[0x10] = 2;
        lengths[0x12] = 2;
        Arrays.fill(lengths, 0x15, 0x1a, 2);
        Arrays.fill(lengths, 0x36, 0x3b, 2);
        lengths[0xa9] = 2;
        lengths[0xbc] = 2;
        // sipush, ldc_w, ldc2_w, iinc, branches, field and method instructions, new, anewarray,
        // checkcast, instanceof, ifnull, ifnonnull.
        lengths[0x11] = 3;
        lengths[0x13] = 3;
        lengths[0x14] = 3;
        lengths[IINC] = 3;
        Arrays.fill(lengths, 0x99, 0xa9, 3);
        Arrays.fill(lengths, 0xb2, 0xb9, 3);
        lengths[0xbb] = 3;
        lengths[0xbd] = 3;
        lengths[0xc0] = 3;
        lengths[0xc1] = 3;
        lengths[0xc6] = 3;
        lengths[0xc7] = 3;
        // multianewarray; invokeinterface, invokedynamic, goto_w, jsr_w.
        lengths[0xc5] = 4;
        lengths[0xb9] = 5;
        lengths[0xba] = 5;
        lengths[0xc8] = 5;
        lengths[0xc9] = 5;
        // Measured where they stand.
        lengths[TABLESWITCH] = 0;
        lengths[LOOKUPSWITCH] = 0;
        lengths[WIDE] = 0;
        return lengths;
    }

    private void skipAttributes() throws Unreadable {
        for (int attributes = u2(); attributes > 0; attributes--) {
            skip(2);
            skip(u4());
        }
    }

    // ---- Constants -------------------------------------------------------------------------------

    // Where the constant at the index is, checked to be one of the tag.
    private int constant(int index, int tag) throws Unreadable {
        if (index <= 0 || index >= constants.length || constants[index] == 0 || bytes[constants[index]] != tag) {
            throw new Unreadable("constant " + index + " is not of the kind its user needs");
        }
        return constants[index];
    }

    private int utf8At(int index) throws Unreadable {
        return constant(index, UTF8);
    }

    private boolean utf8Is(int at, byte[] text) {
        int length = readU2(at + 1);
        if (length != text.length) {
            return false;
        }
        for (int i = 0; i < length; i++) {
            if (bytes[at + 3 + i] != text[i]) {
                return false;
            }
        }
        return true;
    }

    // ---- Bytes -----------------------------------------------------------------------------------

    private int u1() throws Unreadable {
        if (position >= bytes.length) {
            throw new Unreadable("the file ends early");
        }
        return bytes[position++] & 0xFF;
    }

    private int u2() throws Unreadable {
        if (position > bytes.length - 2) {
            throw new Unreadable("the file ends early");
        }
        int value = readU2(position);
        position += 2;
        return value;
    }

    // Lengths above 2^31 - 1 come back negative, and skip() refuses them.
    private int u4() throws Unreadable {
        if (position > bytes.length - 4) {
            throw new Unreadable("the file ends early");
        }
        int value = readInt(position);
        position += 4;
        return value;
    }

    private void skip(int count) throws Unreadable {
        if (count < 0 || count > bytes.length - position) {
            throw new Unreadable("the file ends early");
        }
        position += count;
    }

    private int readU2(int at) {
        return ((bytes[at] & 0xFF) << 8) | (bytes[at + 1] & 0xFF);
    }

    private int readInt(int at) {
        return ((bytes[at] & 0xFF) << 24) | ((bytes[at + 1] & 0xFF) << 16) | ((bytes[at + 2] & 0xFF) << 8)
               | (bytes[at + 3] & 0xFF);
    }

    private static void writeU2(byte[] out, int at, int value) {
        out[at] = (byte) (value >>> 8);
        out[at + 1] = (byte) value;
    }

    private static byte[] ascii(String text) {
        return text.getBytes(ASCII);
    }

    // A growing array of the bytes to append to the constant pool.
    private static final class ByteBuilder {
        private byte[] array = new byte[64];
        private int length;

        ByteBuilder u1(int value) {
            ensure(1);
            array[length++] = (byte) value;
            return this;
        }

        ByteBuilder u2(int value) {
            ensure(2);
            writeU2(array, length, value);
            length += 2;
            return this;
        }

        ByteBuilder bytes(byte[] value) {
            ensure(value.length);
            System.arraycopy(value, 0, array, length, value.length);
            length += value.length;
            return this;
        }

        byte[] array() {
            return array;
        }

        int length() {
            return length;
        }

        private void ensure(int more) {
            if (length + more > array.length) {
                array = Arrays.copyOf(array, Math.max(array.length * 2, length + more));
            }
        }
    }
}
