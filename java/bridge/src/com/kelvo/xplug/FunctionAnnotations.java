package com.kelvo.xplug;

import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.Arrays;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.Map;

/**
 * The {@link XFunction} annotations of a class's methods, read from the class file instead of through
 * reflection. Reflection hands out each annotation as a dynamic proxy: in the VM that FileMaker's
 * start-up has just created, making the first ones (a proxy class generated and loaded, its
 * constructor's accessor, the signature parser) cost more than the rest of registering the plug-in's
 * functions. The class file gives the same values in one pass over its bytes. When the file cannot be
 * had or read (no resource, a class defined at run time, a damaged file, a class file version not known
 * here, a file that does not match the loaded class), or holds anything reflection might treat
 * differently, the class's annotations come from reflection as before. Any thread; each reading has its
 * own reader.
 */
final class FunctionAnnotations {
    // XFunction's defaults; its declaration uses these, so the two cannot drift apart.
    static final String DEFAULT_PROTOTYPE = "";
    static final String DEFAULT_DESCRIPTION = "";
    static final int DEFAULT_FLAGS = FunctionRegistry.DEFAULT_FLAGS;
    static final int DEFAULT_MIN = XFunction.FROM_METHOD;
    static final int DEFAULT_MAX = XFunction.FROM_METHOD;

    /** The elements of one method's {@link XFunction}: from the class file, or reflection's annotation. */
    static final class Elements {
        // Reflection's annotation, asked element by element as the registration needs them, so that
        // an element it cannot give fails just where it failed before; null when read from the file.
        final XFunction annotation;
        private final String name;
        private final String prototype;
        private final String description;
        private final int flags;
        private final int min;
        private final int max;

        Elements(XFunction annotation) {
            this(annotation, null, null, null, 0, 0, 0);
        }

        Elements(String name, String prototype, String description, int flags, int min, int max) {
            this(null, name, prototype, description, flags, min, max);
        }

        private Elements(XFunction annotation, String name, String prototype, String description, int flags,
                         int min, int max) {
            this.annotation = annotation;
            this.name = name;
            this.prototype = prototype;
            this.description = description;
            this.flags = flags;
            this.min = min;
            this.max = max;
        }

        String name() {
            return annotation != null ? annotation.name() : name;
        }

        String prototype() {
            return annotation != null ? annotation.prototype() : prototype;
        }

        String description() {
            return annotation != null ? annotation.description() : description;
        }

        int flags() {
            return annotation != null ? annotation.flags() : flags;
        }

        int min() {
            return annotation != null ? annotation.min() : min;
        }

        int max() {
            return annotation != null ? annotation.max() : max;
        }
    }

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

    // Class file versions whose constant pool tags are all known here: Java 1.1 to Java 25.
    private static final int OLDEST_MAJOR_VERSION = 45;
    private static final int NEWEST_MAJOR_VERSION = 69;

    // Nested annotations and arrays deeper than this are left to reflection.
    private static final int DEEPEST_VALUE = 32;

    private static final byte[] RUNTIME_VISIBLE_ANNOTATIONS = modifiedUtf8("RuntimeVisibleAnnotations");
    private static final byte[] CONSTRUCTOR = modifiedUtf8("<init>");
    private static final byte[] CLASS_INITIALIZER = modifiedUtf8("<clinit>");
    private static final byte[] XFUNCTION_TYPE = modifiedUtf8("L" + XFunction.class.getName().replace('.', '/') + ";");
    private static final byte[] NAME = modifiedUtf8("name");
    private static final byte[] PROTOTYPE = modifiedUtf8("prototype");
    private static final byte[] DESCRIPTION = modifiedUtf8("description");
    private static final byte[] FLAGS = modifiedUtf8("flags");
    private static final byte[] MIN = modifiedUtf8("min");
    private static final byte[] MAX = modifiedUtf8("max");

    // Thrown inside the reader for a file it does not read; never leaves this class.
    private static final class Unreadable extends Exception {
        private static final long serialVersionUID = 1L;

        Unreadable() {
            super(null, null, false, false);
        }
    }

    private final byte[] bytes;
    private int position;
    // Where each constant pool entry's tag is; 0 for the unusable slots.
    private int[] constants;
    // Method name -> descriptor -> elements.
    private final Map<String, Map<String, Elements>> annotated = new HashMap<String, Map<String, Elements>>();
    private int annotatedCount;

    private FunctionAnnotations(byte[] bytes) {
        this.bytes = bytes;
    }

    /**
     * The {@link XFunction} elements of the methods among {@code declared} (the methods {@code type}
     * declares) that carry one; bridge and synthetic methods, which the compiler made, never count.
     */
    static Map<Method, Elements> of(Class<?> type, Method[] declared) {
        Map<Method, Elements> found = fromClassFile(type, declared, classFile(type));
        return found != null ? found : fromReflection(declared);
    }

    /** As {@link #of}, through reflection's annotations. */
    static Map<Method, Elements> fromReflection(Method[] declared) {
        Map<Method, Elements> found = new IdentityHashMap<Method, Elements>();
        for (Method method : declared) {
            if (method.isBridge() || method.isSynthetic()) {
                continue;
            }
            XFunction annotation = method.getAnnotation(XFunction.class);
            if (annotation != null) {
                found.put(method, new Elements(annotation));
            }
        }
        return found;
    }

    /**
     * As {@link #of}, from {@code bytes}, the class file of {@code type}; null when they cannot be read or
     * do not match the class's methods.
     */
    static Map<Method, Elements> fromClassFile(Class<?> type, Method[] declared, byte[] bytes) {
        if (bytes == null) {
            return null;
        }
        FunctionAnnotations reader = new FunctionAnnotations(bytes);
        try {
            reader.read(modifiedUtf8(type.getName().replace('.', '/')), declared.length);
        } catch (Unreadable unreadable) {
            return null;
        } catch (RuntimeException damaged) {
            return null;
        }
        Map<Method, Elements> found = new IdentityHashMap<Method, Elements>();
        int matched = 0;
        for (Method method : declared) {
            Map<String, Elements> byDescriptor = reader.annotated.get(method.getName());
            Elements elements = byDescriptor == null ? null : byDescriptor.get(descriptor(method));
            if (elements == null) {
                continue;
            }
            matched++;
            if (!method.isBridge() && !method.isSynthetic()) {
                found.put(method, elements);
            }
        }
        // Every annotated method of the file is one of the class's, and the annotation is the bridge's
        // XFunction for the class's loader, as reflection sees it.
        if (matched != reader.annotatedCount || (matched > 0 && !seesThisXFunction(type))) {
            return null;
        }
        return found;
    }

    private static boolean seesThisXFunction(Class<?> type) {
        try {
            return Class.forName(XFunction.class.getName(), false, type.getClassLoader()) == XFunction.class;
        } catch (ClassNotFoundException notThere) {
            return false;
        } catch (LinkageError broken) {
            return false;
        }
    }

    // The class file as the class's loader has it, or null.
    private static byte[] classFile(Class<?> type) {
        try {
            return ownResource(type.getClassLoader(), type.getName().replace('.', '/') + ".class");
        } catch (IOException failure) {
            return null;
        } catch (RuntimeException refused) {
            return null;
        }
    }

    /**
     * The bytes of {@code resource} ("com/example/Plugin.class") as {@code loader} (null: the system's)
     * has it, or null when it has none. A URL class loader (the module's, for the plug-in's jar) is asked
     * for its own resource: asking its parents first searches every module of the Java runtime for the
     * name, which costs more than the reading while the plug-in starts. The plug-in's class loader reads
     * it from the jar it keeps open, which spares a second opening of the jar and a connection to the
     * entry's URL. Also reads {@link FunctionNames}' list.
     */
    static byte[] ownResource(ClassLoader loader, String resource) throws IOException {
        if (loader instanceof PluginClassLoader) {
            return ((PluginClassLoader) loader).classFileOf(resource);
        }
        InputStream in;
        if (loader instanceof URLClassLoader) {
            URL url = ((URLClassLoader) loader).findResource(resource);
            in = url == null ? null : url.openStream();
        } else {
            in = loader != null ? loader.getResourceAsStream(resource)
                                : ClassLoader.getSystemResourceAsStream(resource);
        }
        if (in == null) {
            return null;
        }
        try {
            byte[] buffer = new byte[Math.max(in.available(), 4096)];
            int length = 0;
            for (int count; (count = in.read(buffer, length, buffer.length - length)) >= 0; ) {
                length += count;
                if (length == buffer.length) {
                    buffer = Arrays.copyOf(buffer, buffer.length * 2);
                }
            }
            return Arrays.copyOf(buffer, length);
        } finally {
            try {
                in.close();
            } catch (IOException ignored) {
                // Read already.
            }
        }
    }

    // The JVM's descriptor of a method, such as "(Ljava/lang/String;[I)V".
    private static String descriptor(Method method) {
        StringBuilder text = new StringBuilder("(");
        for (Class<?> type : method.getParameterTypes()) {
            appendDescriptor(text, type);
        }
        text.append(')');
        appendDescriptor(text, method.getReturnType());
        return text.toString();
    }

    private static void appendDescriptor(StringBuilder text, Class<?> type) {
        if (type.isArray()) {
            text.append(type.getName().replace('.', '/'));
        } else if (!type.isPrimitive()) {
            text.append('L').append(type.getName().replace('.', '/')).append(';');
        } else if (type == int.class) {
            text.append('I');
        } else if (type == long.class) {
            text.append('J');
        } else if (type == boolean.class) {
            text.append('Z');
        } else if (type == double.class) {
            text.append('D');
        } else if (type == float.class) {
            text.append('F');
        } else if (type == byte.class) {
            text.append('B');
        } else if (type == char.class) {
            text.append('C');
        } else if (type == short.class) {
            text.append('S');
        } else {
            text.append('V');
        }
    }

    // ---- The class file ------------------------------------------------------------------------------

    private void read(byte[] className, int declaredMethods) throws Unreadable {
        if (u4() != 0xCAFEBABE) {
            throw new Unreadable();
        }
        u2(); // minor version
        int major = u2();
        if (major < OLDEST_MAJOR_VERSION || major > NEWEST_MAJOR_VERSION) {
            throw new Unreadable();
        }
        readConstants();
        u2(); // access flags
        if (!utf8Is(readU2(constant(u2(), CLASS) + 1), className)) {
            throw new Unreadable();
        }
        u2(); // superclass
        skip(2 * u2()); // interfaces
        for (int fields = u2(); fields > 0; fields--) {
            skip(6);
            skipAttributes();
        }
        int methods = u2();
        int named = 0;
        for (int i = 0; i < methods; i++) {
            u2(); // access flags
            int name = u2();
            int descriptor = u2();
            if (!utf8Is(name, CONSTRUCTOR) && !utf8Is(name, CLASS_INITIALIZER)) {
                named++;
            }
            readMethodAttributes(name, descriptor);
        }
        skipAttributes();
        if (position != bytes.length || named != declaredMethods) {
            throw new Unreadable();
        }
    }

    private void readConstants() throws Unreadable {
        int count = u2();
        constants = new int[count];
        for (int i = 1; i < count; i++) {
            constants[i] = position;
            switch (u1()) {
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
                        throw new Unreadable();
                    }
                    break;
                default:
                    throw new Unreadable();
            }
        }
    }

    private void readMethodAttributes(int methodName, int methodDescriptor) throws Unreadable {
        boolean annotationsSeen = false;
        for (int attributes = u2(); attributes > 0; attributes--) {
            int name = u2();
            int length = u4();
            if (!utf8Is(name, RUNTIME_VISIBLE_ANNOTATIONS)) {
                skip(length);
                continue;
            }
            if (annotationsSeen || length < 0 || length > bytes.length - position) {
                throw new Unreadable();
            }
            annotationsSeen = true;
            int end = position + length;
            Elements elements = readAnnotations();
            if (position != end) {
                throw new Unreadable();
            }
            if (elements != null) {
                String key = utf8(methodName);
                Map<String, Elements> byDescriptor = annotated.get(key);
                if (byDescriptor == null) {
                    byDescriptor = new HashMap<String, Elements>(2);
                    annotated.put(key, byDescriptor);
                }
                if (byDescriptor.put(utf8(methodDescriptor), elements) != null) {
                    throw new Unreadable();
                }
                annotatedCount++;
            }
        }
    }

    // One method's annotations; the elements of its XFunction, or null.
    private Elements readAnnotations() throws Unreadable {
        int count = u2();
        int[] types = new int[count];
        Elements found = null;
        for (int i = 0; i < count; i++) {
            int type = utf8Index(u2());
            // Reflection refuses a type given twice; it decides for such a file.
            for (int j = 0; j < i; j++) {
                if (sameUtf8(types[j], type)) {
                    throw new Unreadable();
                }
            }
            types[i] = type;
            if (utf8Is(type, XFUNCTION_TYPE)) {
                found = readXFunction();
            } else {
                skipPairs(0);
            }
        }
        return found;
    }

    private Elements readXFunction() throws Unreadable {
        String name = null;
        String prototype = DEFAULT_PROTOTYPE;
        String description = DEFAULT_DESCRIPTION;
        int flags = DEFAULT_FLAGS;
        int min = DEFAULT_MIN;
        int max = DEFAULT_MAX;
        int given = 0;
        for (int pairs = u2(); pairs > 0; pairs--) {
            int element = utf8Index(u2());
            int bit;
            if (utf8Is(element, NAME)) {
                bit = 1;
                name = stringValue();
            } else if (utf8Is(element, PROTOTYPE)) {
                bit = 2;
                prototype = stringValue();
            } else if (utf8Is(element, DESCRIPTION)) {
                bit = 4;
                description = stringValue();
            } else if (utf8Is(element, FLAGS)) {
                bit = 8;
                flags = intValue();
            } else if (utf8Is(element, MIN)) {
                bit = 16;
                min = intValue();
            } else if (utf8Is(element, MAX)) {
                bit = 32;
                max = intValue();
            } else {
                // An element this XFunction does not have; reflection passes over it too.
                bit = 0;
                skipValue(1);
            }
            if ((given & bit) != 0) {
                throw new Unreadable();
            }
            given |= bit;
        }
        if (name == null) {
            // Reflection fails when the name is asked for; it does so for this file.
            throw new Unreadable();
        }
        return new Elements(name, prototype, description, flags, min, max);
    }

    // A value of an element of type String or int; any other kind is reflection's to report.
    private String stringValue() throws Unreadable {
        if (u1() != 's') {
            throw new Unreadable();
        }
        return utf8(utf8Index(u2()));
    }

    private int intValue() throws Unreadable {
        if (u1() != 'I') {
            throw new Unreadable();
        }
        return readInt(constant(u2(), INTEGER) + 1);
    }

    private void skipPairs(int depth) throws Unreadable {
        for (int pairs = u2(); pairs > 0; pairs--) {
            utf8Index(u2());
            skipValue(depth + 1);
        }
    }

    private void skipValue(int depth) throws Unreadable {
        if (depth > DEEPEST_VALUE) {
            throw new Unreadable();
        }
        switch (u1()) {
            case 'B':
            case 'C':
            case 'I':
            case 'S':
            case 'Z':
                constant(u2(), INTEGER);
                break;
            case 'J':
                constant(u2(), LONG);
                break;
            case 'F':
                constant(u2(), FLOAT);
                break;
            case 'D':
                constant(u2(), DOUBLE);
                break;
            case 's':
            case 'c':
                utf8Index(u2());
                break;
            case 'e':
                utf8Index(u2());
                utf8Index(u2());
                break;
            case '@':
                utf8Index(u2());
                skipPairs(depth);
                break;
            case '[':
                for (int values = u2(); values > 0; values--) {
                    skipValue(depth + 1);
                }
                break;
            default:
                throw new Unreadable();
        }
    }

    private void skipAttributes() throws Unreadable {
        for (int attributes = u2(); attributes > 0; attributes--) {
            u2();
            skip(u4());
        }
    }

    // ---- Constants -------------------------------------------------------------------------------

    // Where the constant at the index is, checked to be one of the tag.
    private int constant(int index, int tag) throws Unreadable {
        if (index <= 0 || index >= constants.length || constants[index] == 0 || bytes[constants[index]] != tag) {
            throw new Unreadable();
        }
        return constants[index];
    }

    // The index, checked to be a Utf8 constant's.
    private int utf8Index(int index) throws Unreadable {
        constant(index, UTF8);
        return index;
    }

    private boolean utf8Is(int index, byte[] text) throws Unreadable {
        int at = constant(index, UTF8);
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

    private boolean sameUtf8(int a, int b) {
        int atA = constants[a];
        int atB = constants[b];
        int length = readU2(atA + 1);
        if (length != readU2(atB + 1)) {
            return false;
        }
        for (int i = 0; i < length; i++) {
            if (bytes[atA + 3 + i] != bytes[atB + 3 + i]) {
                return false;
            }
        }
        return true;
    }

    // A Utf8 constant's text: the class file's modified UTF-8 (no zero bytes; a supplementary character
    // as its two surrogates of three bytes each).
    private String utf8(int index) throws Unreadable {
        int at = constant(index, UTF8) + 3;
        int end = at + readU2(at - 2);
        char[] text = new char[end - at];
        int length = 0;
        while (at < end) {
            int first = bytes[at++] & 0xFF;
            if (first >= 0x01 && first < 0x80) {
                text[length++] = (char) first;
            } else if ((first & 0xE0) == 0xC0 && at < end) {
                text[length++] = (char) (((first & 0x1F) << 6) | continuation(bytes[at++]));
            } else if ((first & 0xF0) == 0xE0 && at + 1 < end) {
                int second = continuation(bytes[at++]);
                text[length++] = (char) (((first & 0x0F) << 12) | (second << 6) | continuation(bytes[at++]));
            } else {
                throw new Unreadable();
            }
        }
        return new String(text, 0, length);
    }

    private static int continuation(byte value) throws Unreadable {
        if ((value & 0xC0) != 0x80) {
            throw new Unreadable();
        }
        return value & 0x3F;
    }

    // ---- Bytes -----------------------------------------------------------------------------------

    private int u1() throws Unreadable {
        if (position >= bytes.length) {
            throw new Unreadable();
        }
        return bytes[position++] & 0xFF;
    }

    private int u2() throws Unreadable {
        if (position > bytes.length - 2) {
            throw new Unreadable();
        }
        int value = readU2(position);
        position += 2;
        return value;
    }

    // Lengths above 2^31 - 1 come back negative, and skip() refuses them.
    private int u4() throws Unreadable {
        if (position > bytes.length - 4) {
            throw new Unreadable();
        }
        int value = readInt(position);
        position += 4;
        return value;
    }

    private void skip(int count) throws Unreadable {
        if (count < 0 || count > bytes.length - position) {
            throw new Unreadable();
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

    // The class file's encoding of a text.
    private static byte[] modifiedUtf8(String text) {
        byte[] encoded = new byte[text.length() * 3];
        int length = 0;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c >= 0x01 && c < 0x80) {
                encoded[length++] = (byte) c;
            } else if (c < 0x800) {
                encoded[length++] = (byte) (0xC0 | (c >> 6));
                encoded[length++] = (byte) (0x80 | (c & 0x3F));
            } else {
                encoded[length++] = (byte) (0xE0 | (c >> 12));
                encoded[length++] = (byte) (0x80 | ((c >> 6) & 0x3F));
                encoded[length++] = (byte) (0x80 | (c & 0x3F));
            }
        }
        return Arrays.copyOf(encoded, length);
    }
}
