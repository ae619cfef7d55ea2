package com.kelvo.xplug;

import static com.kelvo.xplug.ApiTestRunner.expectEqual;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.Arrays;
import java.util.Comparator;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.Callable;

/**
 * The XFunction elements read from a class file: the same as reflection's annotations for every element
 * given or left out, among annotations of every kind of element value; a file that cannot be read, or
 * that is not the class's, leaves the class to reflection and throws nothing.
 */
public final class FunctionAnnotationsTest {
    private FunctionAnnotationsTest() {}

    private static final long LONG_CONSTANT = 0x123456789ABCL;
    private static final double DOUBLE_CONSTANT = 2.5e300;

    enum Kind {
        ONE,
        TWO
    }

    @Retention(RetentionPolicy.RUNTIME)
    @interface Inner {
        String value() default "inner";

        int[] numbers() default {};
    }

    /** Every kind of element value, to be passed over on the way to an XFunction. */
    @Retention(RetentionPolicy.RUNTIME)
    @Target(ElementType.METHOD)
    @interface Everything {
        byte aByte() default 1;

        char aChar() default 'c';

        short aShort() default 2;

        int anInt() default 3;

        long aLong() default 4L;

        float aFloat() default 5.5f;

        double aDouble() default 6.5;

        boolean aBoolean() default true;

        String aString() default "s";

        Class<?> aClass() default Object.class;

        Kind anEnum() default Kind.ONE;

        Inner anAnnotation() default @Inner;

        long[] longs() default {};

        String[] strings() default {};

        Class<?>[] classes() default {};

        Kind[] enums() default {};

        Inner[] annotations() default {};
    }

    @Retention(RetentionPolicy.CLASS)
    @Target(ElementType.METHOD)
    @interface InvisibleAtRunTime {
        String value();
    }

    /** XFunctions with each element given and left out, among other annotations and constants. */
    public abstract static class Fixture implements Comparable<Fixture> {
        static final class Nested {}

        @XFunction(name = "Bare")
        public void bare() {}

        @XFunction(name = "All", prototype = "a ; b", description = "Does it all", flags = 0x42, min = 1, max = 2)
        public String all(String a, String b) {
            return a + b;
        }

        @XFunction(name = "PrototypeOnly", prototype = "p")
        static int prototypeOnly(int a) {
            return a;
        }

        @XFunction(name = "DescriptionOnly", description = "d\u00e9j\u00e0 \u4e2d \uD83D\uDE00 \u0000 end")
        private long descriptionOnly(long a, double b, float c, byte d, char e, short f, boolean g) {
            return a;
        }

        @XFunction(name = "FlagsOnly", flags = Integer.MIN_VALUE)
        protected double flagsOnly(int[] a, String[][] b, Nested c, Kind d) {
            return DOUBLE_CONSTANT;
        }

        @XFunction(name = "MinOnly", min = -1)
        Object minOnly(Object... rest) {
            return null;
        }

        @XFunction(name = "MaxOnly", max = Integer.MAX_VALUE)
        public Nested[] maxOnly() {
            return null;
        }

        @Everything(aByte = -1, aChar = '\u00e9', aShort = -300, anInt = 70000, aLong = Long.MIN_VALUE, aFloat = -0f,
                    aDouble = Double.NaN, aBoolean = false, aString = "\uD83D\uDE00", aClass = int[].class,
                    anEnum = Kind.TWO, anAnnotation = @Inner(value = "x", numbers = {1, 2}), longs = {1L, 2L},
                    strings = {"a", "b"}, classes = {void.class, String.class}, enums = {Kind.ONE},
                    annotations = {@Inner, @Inner(numbers = 3)})
        @XFunction(name = "\u00dcn\u00efcode_\u4e2d\uD83D\uDE00", prototype = "\u0000", min = 0, max = 0)
        @Deprecated
        public void afterOthers() {}

        @XFunction(name = "BeforeOthers", flags = FunctionRegistry.DISPLAY_IN_ALL_DIALOGS
                                                  | FunctionRegistry.MAY_EVALUATE_ON_SERVER)
        @InvisibleAtRunTime("not seen")
        @Everything
        public void beforeOthers() {}

        @XFunction(name = "Overloaded")
        public void overloaded(String a) {}

        public void overloaded(Integer a) {}

        @XFunction(name = "OverloadedToo")
        public void overloaded(String a, String b) {}

        @Everything
        public void othersOnly() {}

        public void none() {}

        // The compiler adds a bridge method compareTo(Object), with a copy of the annotation.
        @XFunction(name = "Compare")
        @Override
        public int compareTo(Fixture other) {
            return 0;
        }

        public Callable<Long> lambda() {
            return () -> LONG_CONSTANT + System.nanoTime();
        }

        public abstract void abstractOne();
    }

    private static byte[] classFile(Class<?> type) throws IOException {
        return classFile(type.getName());
    }

    private static byte[] classFile(String name) throws IOException {
        InputStream in = FunctionAnnotationsTest.class.getClassLoader()
                                                      .getResourceAsStream(name.replace('.', '/') + ".class");
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int count; (count = in.read(buffer)) > 0; ) {
            bytes.write(buffer, 0, count);
        }
        in.close();
        return bytes.toByteArray();
    }

    // The elements by method, as text, in a stable order.
    private static Map<String, String> describe(Map<Method, FunctionAnnotations.Elements> found) {
        Map<String, String> described = new TreeMap<String, String>();
        for (Map.Entry<Method, FunctionAnnotations.Elements> entry : found.entrySet()) {
            FunctionAnnotations.Elements e = entry.getValue();
            described.put(entry.getKey().toString(), Arrays.asList(e.name(), e.prototype(), e.description(),
                                                                     e.flags(), e.min(), e.max()).toString());
        }
        return described;
    }

    private static Method[] declared(Class<?> type) {
        Method[] methods = type.getDeclaredMethods();
        Arrays.sort(methods, new Comparator<Method>() {
            @Override
            public int compare(Method a, Method b) {
                return a.toString().compareTo(b.toString());
            }
        });
        return methods;
    }

    public static void checkTheClassFileGivesWhatReflectionGives() throws IOException {
        Method[] methods = declared(Fixture.class);
        Map<Method, FunctionAnnotations.Elements> read =
                FunctionAnnotations.fromClassFile(Fixture.class, methods, classFile(Fixture.class));
        if (read == null) {
            throw new AssertionError("the fixture's class file was not read");
        }
        Map<String, String> expected = new TreeMap<String, String>();
        for (Method method : methods) {
            XFunction annotation = method.getAnnotation(XFunction.class);
            if (annotation != null && !method.isBridge()) {
                expected.put(method.toString(),
                             Arrays.asList(annotation.name(), annotation.prototype(), annotation.description(),
                                           annotation.flags(), annotation.min(), annotation.max()).toString());
            }
        }
        expectEqual(12, expected.size(), "annotated methods of the fixture");
        expectEqual(expected, describe(read), "elements from the class file");
        expectEqual(expected, describe(FunctionAnnotations.fromReflection(methods)), "elements from reflection");
        for (FunctionAnnotations.Elements elements : read.values()) {
            expectEqual(null, elements.annotation, "no annotation proxy");
        }
        // The registry's own way: the file through the class's loader.
        expectEqual(expected, describe(FunctionAnnotations.of(Fixture.class, methods)), "elements of the class");
        for (FunctionAnnotations.Elements elements : FunctionAnnotations.of(Fixture.class, methods).values()) {
            expectEqual(null, elements.annotation, "no annotation proxy from the class's file");
        }
    }

    public static void checkTheDefaultsAreTheAnnotations() throws NoSuchMethodException {
        Object[][] cases = {
                {"prototype", FunctionAnnotations.DEFAULT_PROTOTYPE},
                {"description", FunctionAnnotations.DEFAULT_DESCRIPTION},
                {"flags", FunctionAnnotations.DEFAULT_FLAGS},
                {"min", FunctionAnnotations.DEFAULT_MIN},
                {"max", FunctionAnnotations.DEFAULT_MAX},
        };
        for (Object[] c : cases) {
            expectEqual(XFunction.class.getMethod((String) c[0]).getDefaultValue(), c[1], c[0] + " default");
        }
        expectEqual(null, XFunction.class.getMethod("name").getDefaultValue(), "name has no default");
    }

    // ---- Files that are not read -------------------------------------------------------------------

    private static Map<Method, FunctionAnnotations.Elements> readFixture(byte[] bytes) {
        return FunctionAnnotations.fromClassFile(Fixture.class, declared(Fixture.class), bytes);
    }

    private static int u2(byte[] bytes, int at) {
        return ((bytes[at] & 0xFF) << 8) | (bytes[at + 1] & 0xFF);
    }

    // Where the constant pool ends, walked here on its own.
    private static int constantPoolEnd(byte[] bytes) {
        int count = u2(bytes, 8);
        int at = 10;
        for (int i = 1; i < count; i++) {
            switch (bytes[at]) {
                case 1:
                    at += 3 + u2(bytes, at + 1);
                    break;
                case 7:
                case 8:
                case 16:
                case 19:
                case 20:
                    at += 3;
                    break;
                case 15:
                    at += 4;
                    break;
                case 5:
                case 6:
                    at += 9;
                    i++;
                    break;
                default:
                    at += 5;
                    break;
            }
        }
        return at;
    }

    // The file with entries appended to its constant pool, which takes {@code slots} more slots.
    private static byte[] withConstants(byte[] bytes, int slots, int... entries) {
        int end = constantPoolEnd(bytes);
        byte[] grown = new byte[bytes.length + entries.length];
        System.arraycopy(bytes, 0, grown, 0, end);
        for (int i = 0; i < entries.length; i++) {
            grown[end + i] = (byte) entries[i];
        }
        System.arraycopy(bytes, end, grown, end + entries.length, bytes.length - end);
        int count = u2(bytes, 8) + slots;
        grown[8] = (byte) (count >> 8);
        grown[9] = (byte) count;
        return grown;
    }

    public static void checkEveryConstantKindIsPassedOver() throws IOException {
        byte[] bytes = classFile(Fixture.class);
        Map<String, String> expected = describe(readFixture(bytes));
        byte[] grown = withConstants(bytes, 19,
                                     1, 0, 3, 'x', 0xC3, 0xA9,  // Utf8 "xé"
                                     3, 0, 0, 0, 1,  // Integer
                                     4, 0x3F, 0x80, 0, 0,  // Float
                                     5, 1, 2, 3, 4, 5, 6, 7, 8,  // Long, two slots
                                     6, 1, 2, 3, 4, 5, 6, 7, 8,  // Double, two slots
                                     7, 0, 1,  // Class
                                     8, 0, 1,  // String
                                     9, 0, 1, 0, 1,  // Fieldref
                                     10, 0, 1, 0, 1,  // Methodref
                                     11, 0, 1, 0, 1,  // InterfaceMethodref
                                     12, 0, 1, 0, 1,  // NameAndType
                                     15, 6, 0, 1,  // MethodHandle
                                     16, 0, 1,  // MethodType
                                     17, 0, 0, 0, 1,  // Dynamic
                                     18, 0, 0, 0, 1,  // InvokeDynamic
                                     19, 0, 1,  // Module
                                     20, 0, 1);  // Package
        expectEqual(expected, describe(readFixture(grown)), "with every kind of constant");
        for (int unknown : new int[] {0, 2, 13, 14, 21, 127, 255}) {
            expectEqual(null, readFixture(withConstants(bytes, 1, unknown, 0, 1, 0, 1)), "tag " + unknown);
        }
        // A long or double in the last slot would reach beyond the pool.
        expectEqual(null, readFixture(withConstants(bytes, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0)), "long at the end");
        expectEqual(null, readFixture(withConstants(bytes, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0)), "double at the end");
    }

    public static void checkVersionsNotKnownAreNotRead() throws IOException {
        byte[] bytes = classFile(Fixture.class);
        for (int major : new int[] {44, 70, 0xFFFF}) {
            byte[] changed = bytes.clone();
            changed[6] = (byte) (major >> 8);
            changed[7] = (byte) major;
            expectEqual(null, readFixture(changed), "major version " + major);
        }
        byte[] magic = bytes.clone();
        magic[0] = 0;
        expectEqual(null, readFixture(magic), "magic");
    }

    public static void checkADamagedFileThrowsNothing() throws IOException {
        byte[] bytes = classFile(Fixture.class);
        for (int length = 0; length < bytes.length; length++) {
            expectEqual(null, readFixture(Arrays.copyOf(bytes, length)), "cut to " + length);
        }
        expectEqual(null, readFixture(Arrays.copyOf(bytes, bytes.length + 1)), "a byte too many");
        Method[] methods = declared(Fixture.class);
        for (int at = 0; at < bytes.length; at++) {
            for (int change : new int[] {0x00, 0x7F, 0x80, 0xFF}) {
                byte[] damaged = bytes.clone();
                damaged[at] = (byte) (change == 0xFF ? ~bytes[at] : change);
                try {
                    FunctionAnnotations.fromClassFile(Fixture.class, methods, damaged);
                } catch (Throwable thrown) {
                    throw new AssertionError("byte " + at + " set to " + damaged[at], thrown);
                }
            }
        }
    }

    public static void checkAnotherClassesFileIsNotRead() throws IOException {
        expectEqual(null, readFixture(classFile(MethodFunctionTest.Functions.class)), "another class's file");
    }

    // ---- Classes of other loaders ------------------------------------------------------------------

    private static URL testClasses() {
        return FunctionAnnotationsTest.class.getProtectionDomain().getCodeSource().getLocation();
    }

    // Defines the fixture classes itself; everything else comes from the test's loader.
    private static final class FixtureOnly extends ClassLoader {
        FixtureOnly() {
            super(FunctionAnnotationsTest.class.getClassLoader());
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (name.startsWith(Fixture.class.getName())) {
                throw new ClassNotFoundException(name);
            }
            return super.loadClass(name, resolve);
        }
    }

    public static void checkAURLClassLoadersOwnFileIsRead() throws Exception {
        URLClassLoader loader = new URLClassLoader(new URL[] {testClasses()}, new FixtureOnly());
        Class<?> type = Class.forName(Fixture.class.getName(), false, loader);
        expectEqual(loader, type.getClassLoader(), "the fixture's loader");
        Method[] methods = declared(type);
        Map<Method, FunctionAnnotations.Elements> found = FunctionAnnotations.of(type, methods);
        expectEqual(describe(FunctionAnnotations.fromReflection(methods)), describe(found), "elements");
        expectEqual(12, found.size(), "functions");
        for (FunctionAnnotations.Elements elements : found.values()) {
            expectEqual(null, elements.annotation, "no annotation proxy");
        }
        loader.close();
    }

    public static void checkAClassWithoutAFileIsLeftToReflection() throws Exception {
        ClassLoader loader = new ClassLoader(new FixtureOnly()) {
            // Defined from bytes, with no resources.
            @Override
            protected Class<?> findClass(String name) throws ClassNotFoundException {
                if (!name.startsWith(Fixture.class.getName())) {
                    throw new ClassNotFoundException(name);
                }
                try {
                    byte[] bytes = classFile(name);
                    return defineClass(name, bytes, 0, bytes.length);
                } catch (IOException failure) {
                    throw new ClassNotFoundException(name, failure);
                }
            }

            @Override
            public URL getResource(String name) {
                return name.startsWith(Fixture.class.getName().replace('.', '/')) ? null : super.getResource(name);
            }
        };
        Class<?> type = Class.forName(Fixture.class.getName(), false, loader);
        Method[] methods = declared(type);
        Map<Method, FunctionAnnotations.Elements> found = FunctionAnnotations.of(type, methods);
        expectEqual(describe(readFixture(classFile(Fixture.class))), describe(found), "elements");
        expectEqual(12, found.size(), "functions");
        for (FunctionAnnotations.Elements elements : found.values()) {
            if (elements.annotation == null) {
                throw new AssertionError("read without a class file");
            }
        }
    }

    public static void checkAnotherXFunctionIsNotTheBridges() throws Exception {
        // The fixture and its own copy of the bridge, with nothing of the test's loader.
        URL bridge = XFunction.class.getProtectionDomain().getCodeSource().getLocation();
        URLClassLoader loader = new URLClassLoader(new URL[] {testClasses(), bridge}, null);
        Class<?> type = Class.forName(Fixture.class.getName(), false, loader);
        Method[] methods = declared(type);
        if (FunctionAnnotations.fromClassFile(type, methods, classFile(Fixture.class)) != null) {
            throw new AssertionError("another loader's XFunction taken for the bridge's");
        }
        expectEqual(0, FunctionAnnotations.of(type, methods).size(), "functions of another XFunction");
        loader.close();
    }
}
