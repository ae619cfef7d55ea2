package com.kelvo.xplug;

import static com.kelvo.xplug.ApiTestRunner.expectEqual;
import static com.kelvo.xplug.ApiTestRunner.expectThrows;

import com.kelvo.xplug.exitfixture.Exits;
import com.kelvo.xplug.exitfixture.Harmless;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;

/**
 * The plug-in's calls that would end the process, turned into refusals on real class files compiled with
 * the tests: each road to System.exit, Runtime.exit and Runtime.halt is refused with its status, the code
 * around the calls runs as before, a damaged file is reported and never throws anything else, and the
 * plug-in's class loader defines the jar's classes itself while the bridge's come from its parent.
 */
public final class ExitCallRewriterTest {
    private ExitCallRewriterTest() {}

    private static final String REFUSED = "A plug-in may not end FileMaker's process: ";

    // ---- The rewriter ------------------------------------------------------------------------------

    public static void checkEachRoadIsRefusedWithItsStatus() throws Exception {
        Map<String, String> cases = new LinkedHashMap<String, String>();
        cases.put("systemExit", "System.exit(3)");
        cases.put("runtimeExit", "Runtime.exit(3)");
        cases.put("runtimeHalt", "Runtime.halt(3)");
        cases.put("exitReference", "System.exit(3)");
        cases.put("boundExitReference", "Runtime.exit(3)");
        cases.put("unboundHaltReference", "Runtime.halt(3)");
        cases.put("exitInLambda", "System.exit(3)");
        cases.put("switches0", "Runtime.exit(13)");
        cases.put("switches1", "Runtime.exit(14)");
        cases.put("switches2", "Runtime.exit(15)");
        cases.put("switches3", "Runtime.exit(16)");
        cases.put("wideThenHalt", "Runtime.halt(1005)");
        Class<?> rewritten = defineRewritten(Exits.class);
        for (Map.Entry<String, String> c : cases.entrySet()) {
            final Method method = rewritten.getMethod(c.getKey(), int.class);
            final int status = c.getKey().startsWith("wide") ? 5 : 3;
            expectThrows(SecurityException.class, REFUSED + c.getValue() + " was refused", new ApiTestRunner.Body() {
                @Override
                public void run() throws Throwable {
                    invoke(method, status);
                }
            });
        }
    }

    public static void checkTheCodeAroundTheCallsRunsAsBefore() throws Throwable {
        Class<?> rewritten = defineRewritten(Exits.class);
        int[] selectors = {-5, 0, 1, 2, 4, 7, 1000, 99999, 100000};
        for (int k = 0; k < 4; k++) {
            Method method = rewritten.getMethod("switches" + k, int.class);
            Method original = Exits.class.getMethod("switches" + k, int.class);
            for (int selector : selectors) {
                expectEqual(original.invoke(null, selector), invoke(method, selector), method.getName() + "(" + selector + ")");
            }
        }
        expectEqual(1007, invoke(rewritten.getMethod("wideThenHalt", int.class), 7), "wideThenHalt(7)");
    }

    public static void checkAClassThatCallsNoneIsLeftAlone() throws Exception {
        expectEqual(null, ExitCallRewriter.rewrite(classFile(Harmless.class)), "the harmless class");
        expectEqual(null, ExitCallRewriter.rewrite(classFile(ExitCallRewriterTest.class)), "the test's own class");
    }

    public static void checkEveryCutOfTheFileIsUnreadable() throws Exception {
        byte[] file = classFile(Exits.class);
        for (int length = 0; length < file.length; length++) {
            try {
                ExitCallRewriter.rewrite(Arrays.copyOf(file, length));
                throw new AssertionError("the file cut at " + length + " of " + file.length + " was read");
            } catch (ExitCallRewriter.Unreadable expected) {
                // Reported, as it must be.
            }
        }
    }

    public static void checkNoDamagedByteThrowsAnythingButUnreadable() throws Exception {
        byte[] file = classFile(Exits.class);
        for (int at = 0; at < file.length; at++) {
            for (int flip : new int[] {0xFF, 0x01, 0x80}) {
                byte[] damaged = file.clone();
                damaged[at] ^= (byte) flip;
                try {
                    ExitCallRewriter.rewrite(damaged);
                } catch (ExitCallRewriter.Unreadable | ExitCallRewriter.NoRoom reported) {
                    // Reported: the loader defines the file as it is and the VM judges it.
                } catch (RuntimeException thrown) {
                    throw new AssertionError("byte " + at + " ^ " + flip + " threw", thrown);
                }
            }
        }
    }

    public static void checkAnUnknownConstantIsUnreadable() throws Exception {
        final byte[] file = classFile(Exits.class);
        // The first constant's tag, right after the magic, the versions and the count.
        file[10] = 21;
        expectThrows(ExitCallRewriter.Unreadable.class, "unknown tag 21", new ApiTestRunner.Body() {
            @Override
            public void run() throws Throwable {
                ExitCallRewriter.rewrite(file);
            }
        });
    }

    public static void checkAFullConstantPoolHasNoRoom() throws Exception {
        final byte[] full = withFullPool(classFile(Exits.class));
        expectThrows(ExitCallRewriter.NoRoom.class, "constant pool holds 65534 constants", new ApiTestRunner.Body() {
            @Override
            public void run() throws Throwable {
                ExitCallRewriter.rewrite(full);
            }
        });
        // The same pool without the calls is left alone.
        expectEqual(null, ExitCallRewriter.rewrite(withFullPool(classFile(Harmless.class))), "a full harmless pool");
    }

    // ---- The plug-in's class loader ----------------------------------------------------------------

    public static void checkTheJarsClassesAreDefinedAndTheBridgesShared() throws Exception {
        File jar = pluginJar("plain", null);
        PluginClassLoader loader = PluginClassLoader.open(jar.getPath(), new WithoutFixtures(), new BridgeLog(""));
        try {
            Class<?> exits = Class.forName(Exits.class.getName(), false, loader);
            expectEqual(loader, exits.getClassLoader(), "the loader of the jar's class");
            expectRefused(exits, "System.exit(3)");
            // In the jar too, but the bridge's: the parent's.
            expectEqual(PluginBridge.class, Class.forName(PluginBridge.class.getName(), false, loader), "PluginBridge");
            expectEqual(com.kelvo.xplug.types.FMData.class,
                        Class.forName(com.kelvo.xplug.types.FMData.class.getName(), false, loader), "FMData");
            // The class's file is found through the loader, and the annotations reader gets it from the jar
            // the loader keeps open as the jar holds it, not as rewritten.
            String file = Exits.class.getName().replace('.', '/') + ".class";
            expectEqual(true, loader.findResource(file) != null, "the class's file");
            expectEqual(true, Arrays.equals(classFile(Exits.class), loader.classFileOf(file)),
                        "the class's file as the jar holds it");
            expectEqual(null, loader.classFileOf("com/kelvo/xplug/exitfixture/Missing.class"), "a file the jar lacks");
        } finally {
            loader.close();
        }
    }

    public static void checkAClassTheParentFindsElsewhereIsTheParents() throws Exception {
        File jar = pluginJar("elsewhere", null);
        PluginClassLoader loader = PluginClassLoader.open(jar.getPath(), ExitCallRewriterTest.class.getClassLoader(),
                                                          new BridgeLog(""));
        try {
            expectEqual(Exits.class, Class.forName(Exits.class.getName(), false, loader), "the test's own class");
        } finally {
            loader.close();
        }
    }

    public static void checkAClassTheParentWouldTakeFromTheSameJarIsOurs() throws Exception {
        File jar = pluginJar("plug ins", null);
        String path = jar.getAbsolutePath().replace(File.separatorChar, '/');
        // As the module writes the jar's URL (escaped), and as a host might without escaping it.
        String[] urls = {jar.toURI().toURL().toString(), "file://" + (path.startsWith("/") ? "" : "/") + path};
        for (String url : urls) {
            URLClassLoader parent = new URLClassLoader(new URL[] {new URL(url)}, new WithoutFixtures());
            PluginClassLoader loader = PluginClassLoader.open(jar.getPath(), parent, new BridgeLog(""));
            try {
                Class<?> exits = Class.forName(Exits.class.getName(), false, loader);
                expectEqual(loader, exits.getClassLoader(), "the loader of the jar's class under " + url);
                expectRefused(exits, "System.exit(3)");
            } finally {
                loader.close();
                parent.close();
            }
        }
    }

    public static void checkADamagedClassIsDefinedAsItIsAndLogged() throws Exception {
        String name = "com.kelvo.xplug.damaged.Damaged";
        byte[] damaged = "\u00ca\u00fe\u00ba\u00be not a class".getBytes(StandardCharsets.ISO_8859_1);
        File jar = pluginJar("damaged", new Object[] {name, damaged});
        File log = File.createTempFile("exit-guard", ".log");
        PluginClassLoader loader = PluginClassLoader.open(jar.getPath(), new WithoutFixtures(),
                                                          new BridgeLog(log.getPath()));
        try {
            try {
                Class.forName(name, false, loader);
                throw new AssertionError("a damaged class was defined");
            } catch (ClassFormatError fromTheVm) {
                // The VM's judgement of the file as it is.
            }
            String logged = new String(Files.readAllBytes(log.toPath()), StandardCharsets.UTF_8);
            if (!logged.contains(") The plug-in class " + name + " could not be read for calls that end the process (")
                || !logged.contains("); it is defined unchanged")) {
                throw new AssertionError("no log line for the damaged class: " + logged);
            }
        } finally {
            loader.close();
            log.delete();
        }
    }

    public static void checkAClassWithoutRoomIsNotLoaded() throws Exception {
        String name = Exits.class.getName();
        File jar = pluginJar("full", new Object[] {name, withFullPool(classFile(Exits.class))});
        final PluginClassLoader loader = PluginClassLoader.open(jar.getPath(), new WithoutFixtures(), new BridgeLog(""));
        try {
            expectThrows(ClassFormatError.class, "cannot be changed to refuse them", new ApiTestRunner.Body() {
                @Override
                public void run() throws Throwable {
                    Class.forName(Exits.class.getName(), false, loader);
                }
            });
        } finally {
            loader.close();
        }
    }

    // ---- The parts ---------------------------------------------------------------------------------

    // The test's loader without the fixture classes, as the bridge's loader is without the plug-in's.
    private static final class WithoutFixtures extends ClassLoader {
        WithoutFixtures() {
            super(ExitCallRewriterTest.class.getClassLoader());
        }

        private static boolean hidden(String name) {
            String dotted = name.replace('/', '.');
            return dotted.startsWith(Exits.class.getPackage().getName() + ".")
                   || dotted.startsWith("com.kelvo.xplug.damaged.");
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (hidden(name)) {
                throw new ClassNotFoundException(name);
            }
            return super.loadClass(name, resolve);
        }

        @Override
        public URL getResource(String name) {
            return hidden(name) ? null : super.getResource(name);
        }
    }

    // Defines the class's file, rewritten, below WithoutFixtures.
    private static Class<?> defineRewritten(Class<?> type) throws Exception {
        final byte[] rewritten = ExitCallRewriter.rewrite(classFile(type));
        if (rewritten == null) {
            throw new AssertionError(type.getName() + " was left alone");
        }
        final String name = type.getName();
        ClassLoader loader = new ClassLoader(new WithoutFixtures()) {
            @Override
            protected Class<?> findClass(String wanted) throws ClassNotFoundException {
                if (!wanted.equals(name)) {
                    throw new ClassNotFoundException(wanted);
                }
                return defineClass(name, rewritten, 0, rewritten.length);
            }
        };
        return Class.forName(name, true, loader);
    }

    private static void expectRefused(Class<?> exits, String call) throws Exception {
        final Method method = exits.getMethod("systemExit", int.class);
        expectThrows(SecurityException.class, REFUSED + call + " was refused", new ApiTestRunner.Body() {
            @Override
            public void run() throws Throwable {
                invoke(method, 3);
            }
        });
    }

    private static Object invoke(Method method, int argument) throws Throwable {
        try {
            return method.invoke(null, argument);
        } catch (InvocationTargetException thrown) {
            throw thrown.getCause();
        }
    }

    // The file with empty Utf8 constants appended up to the largest pool a class file can have.
    private static byte[] withFullPool(byte[] file) {
        int count = ((file[8] & 0xFF) << 8) | (file[9] & 0xFF);
        int poolEnd = poolEnd(file);
        int added = 0xFFFF - count;
        byte[] full = new byte[file.length + 3 * added];
        System.arraycopy(file, 0, full, 0, poolEnd);
        full[8] = (byte) 0xFF;
        full[9] = (byte) 0xFF;
        for (int i = 0; i < added; i++) {
            full[poolEnd + 3 * i] = 1;
        }
        System.arraycopy(file, poolEnd, full, poolEnd + 3 * added, file.length - poolEnd);
        return full;
    }

    // Where the constant pool ends.
    private static int poolEnd(byte[] file) {
        int count = ((file[8] & 0xFF) << 8) | (file[9] & 0xFF);
        int at = 10;
        for (int i = 1; i < count; i++) {
            int tag = file[at];
            if (tag == 1) {
                at += 3 + (((file[at + 1] & 0xFF) << 8) | (file[at + 2] & 0xFF));
            } else if (tag == 5 || tag == 6) {
                at += 9;
                i++;
            } else if (tag == 7 || tag == 8 || tag == 16 || tag == 19 || tag == 20) {
                at += 3;
            } else if (tag == 15) {
                at += 4;
            } else {
                at += 5;
            }
        }
        return at;
    }

    // A plug-in jar in a folder of the name: the fixture classes, PluginBridge and FMData, and
    // {name, bytes} pairs.
    private static File pluginJar(String folder, Object[] extra) throws IOException {
        File directory = new File(Files.createTempDirectory("exit-guard").toFile(), folder);
        if (!directory.mkdirs()) {
            throw new IOException("cannot make " + directory);
        }
        File jar = new File(directory, "plugin.jar");
        jar.deleteOnExit();
        directory.deleteOnExit();
        directory.getParentFile().deleteOnExit();
        Manifest manifest = new Manifest();
        manifest.getMainAttributes().put(Attributes.Name.MANIFEST_VERSION, "1.0");
        Map<String, byte[]> entries = new LinkedHashMap<String, byte[]>();
        for (Class<?> type : new Class<?>[] {Exits.class, Harmless.class, PluginBridge.class,
                                             com.kelvo.xplug.types.FMData.class}) {
            entries.put(type.getName(), classFile(type));
        }
        for (int i = 0; extra != null && i < extra.length; i += 2) {
            entries.put((String) extra[i], (byte[]) extra[i + 1]);
        }
        try (JarOutputStream out = new JarOutputStream(new FileOutputStream(jar), manifest)) {
            for (Map.Entry<String, byte[]> entry : entries.entrySet()) {
                out.putNextEntry(new JarEntry(entry.getKey().replace('.', '/') + ".class"));
                out.write(entry.getValue());
                out.closeEntry();
            }
        }
        return jar;
    }

    private static byte[] classFile(Class<?> type) throws IOException {
        InputStream in = ExitCallRewriterTest.class.getClassLoader()
                                                   .getResourceAsStream(type.getName().replace('.', '/') + ".class");
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int count; (count = in.read(buffer)) > 0; ) {
            bytes.write(buffer, 0, count);
        }
        in.close();
        return bytes.toByteArray();
    }
}
