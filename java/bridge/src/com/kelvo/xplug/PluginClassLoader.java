package com.kelvo.xplug;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.MalformedURLException;
import java.net.URI;
import java.net.URISyntaxException;
import java.net.URL;
import java.net.URLClassLoader;
import java.security.CodeSigner;
import java.security.CodeSource;
import java.util.Arrays;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

/**
 * The class loader of the plug-in's classes and of the libraries packed in its jar. It defines each of
 * them itself, after {@link ExitCallRewriter} has turned its calls that would end the process into
 * refusals, so that no plug-in code can end FileMaker's process by {@code System.exit},
 * {@code Runtime.exit} or {@code Runtime.halt}.
 *
 * <p>Its parent is the bridge's loader, and it asks the parent first, as any loader does, for every class
 * but those the parent would define from this very jar: the bridge's own classes (packages
 * {@code com.kelvo.xplug} and {@code com.kelvo.xplug.types}) always come from the parent, so that the
 * plug-in and the bridge share them (one {@link Plugin}, one {@code FMData}); a class the parent finds
 * elsewhere (the Java runtime's, or a test's class path when a test kit starts the plug-in in the test's
 * VM) comes from there as before. The rest of the jar is the plug-in's: this loader defines it.
 *
 * <p>As a {@link URLClassLoader} over the jar, it gives out the jar's resources as before, and
 * {@link FunctionAnnotations} finds a plug-in class's file through it. Any thread.
 */
final class PluginClassLoader extends URLClassLoader {
    static {
        registerAsParallelCapable();
    }

    private static final String BRIDGE_PACKAGE = packageOf(PluginBridge.class.getName());
    private static final String TYPES_PACKAGE = packageOf(com.kelvo.xplug.types.FMData.class.getName());

    private final File jarFile;
    private final URL jarUrl;
    private final JarFile jar;
    private final Manifest manifest;
    private final CodeSource codeSource;
    private final BridgeLog log;
    // Whether each jar a parent's resource came from ("file:/.../plugin.jar") is this loader's jar.
    private final Map<String, Boolean> ourJar = new ConcurrentHashMap<String, Boolean>();

    private PluginClassLoader(File jarFile, URL jarUrl, JarFile jar, ClassLoader bridgeLoader, BridgeLog log)
            throws IOException {
        super(new URL[] {jarUrl}, bridgeLoader);
        this.jarFile = jarFile;
        this.jarUrl = jarUrl;
        this.jar = jar;
        this.manifest = jar.getManifest();
        this.codeSource = new CodeSource(jarUrl, (CodeSigner[]) null);
        this.log = log;
    }

    /**
     * A loader of the plug-in's classes in the jar at {@code jarPath}, below the bridge's loader.
     *
     * @throws IOException when the jar cannot be opened
     */
    static PluginClassLoader open(String jarPath, ClassLoader bridgeLoader, BridgeLog log) throws IOException {
        return open(new File(jarPath).getAbsoluteFile(), null, bridgeLoader, log);
    }

    /**
     * As {@link #open(String, ClassLoader, BridgeLog)} for the jar {@code file} (an absolute path), taking
     * over {@code jar}, that file opened, which the bridge has read the manifest from; when {@code jar} is
     * null, the file is opened here. The jar is closed when no loader can be made.
     *
     * @throws IOException when the jar cannot be opened or read
     */
    static PluginClassLoader open(File file, JarFile jar, ClassLoader bridgeLoader, BridgeLog log)
            throws IOException {
        JarFile opened = jar != null ? jar : new JarFile(file);
        try {
            return new PluginClassLoader(file, file.toURI().toURL(), opened, bridgeLoader, log);
        } catch (IOException | RuntimeException failure) {
            opened.close();
            throw failure;
        }
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
        synchronized (getClassLoadingLock(name)) {
            Class<?> type = findLoadedClass(name);
            if (type == null) {
                JarEntry entry = ownEntry(name);
                type = entry != null ? define(name, entry) : getParent().loadClass(name);
            }
            if (resolve) {
                resolveClass(type);
            }
            return type;
        }
    }

    // URLClassLoader would define a class of the jar without the rewriting; this one never does.
    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        JarEntry entry = ownEntry(name);
        if (entry == null) {
            throw new ClassNotFoundException(name);
        }
        return define(name, entry);
    }

    // The jar's entry of the class when this loader is the one to define it, else null.
    private JarEntry ownEntry(String name) {
        String pack = packageOf(name);
        if (pack.equals(BRIDGE_PACKAGE) || pack.equals(TYPES_PACKAGE) || name.startsWith("java.")) {
            return null;
        }
        String path = name.replace('.', '/') + ".class";
        JarEntry entry = jar.getJarEntry(path);
        if (entry == null) {
            return null;
        }
        URL parents = getParent().getResource(path);
        return parents == null || isOurJar(parents) ? entry : null;
    }

    private boolean isOurJar(URL resource) {
        if (!"jar".equals(resource.getProtocol())) {
            return false;
        }
        String file = resource.getFile();
        int separator = file.indexOf("!/");
        if (separator < 0) {
            return false;
        }
        String source = file.substring(0, separator);
        Boolean known = ourJar.get(source);
        if (known == null) {
            known = namesOurJar(source);
            ourJar.put(source, known);
        }
        return known;
    }

    private boolean namesOurJar(String source) {
        File named;
        try {
            named = new File(new URI(source));
        } catch (URISyntaxException | IllegalArgumentException notEncoded) {
            // A URL made without escaping its path ("file:/C:/My Plugins/x.jar") names the path as it is.
            try {
                URL url = new URL(source);
                if (!"file".equals(url.getProtocol())) {
                    return false;
                }
                named = new File(url.getPath());
            } catch (MalformedURLException notAUrl) {
                return false;
            }
        }
        if (named.getAbsoluteFile().equals(jarFile)) {
            return true;
        }
        try {
            return named.getCanonicalFile().equals(jarFile.getCanonicalFile());
        } catch (IOException unknown) {
            return false;
        }
    }

    private Class<?> define(String name, JarEntry entry) throws ClassNotFoundException {
        byte[] original;
        try {
            original = read(entry);
        } catch (IOException failure) {
            throw new ClassNotFoundException(name + " could not be read from " + jarFile, failure);
        }
        byte[] defined = original;
        try {
            byte[] rewritten = ExitCallRewriter.rewrite(original);
            if (rewritten != null) {
                defined = rewritten;
                log.info("The plug-in class " + name + " calls System.exit, Runtime.exit or Runtime.halt; "
                         + "each such call fails with a SecurityException instead of ending the process");
            }
        } catch (ExitCallRewriter.Unreadable unreadable) {
            // The VM judges the file; when it takes it, the class is defined as it is.
            log.info("The plug-in class " + name + " could not be read for calls that end the process ("
                     + unreadable.getMessage() + "); it is defined unchanged");
        } catch (ExitCallRewriter.NoRoom noRoom) {
            String message = "The plug-in class " + name + " calls System.exit, Runtime.exit or Runtime.halt and "
                             + "cannot be changed to refuse them (" + noRoom.getMessage() + "); it is not loaded";
            log.info(message);
            throw new ClassFormatError(message);
        }
        definePackageOf(name);
        return defineClass(name, defined, 0, defined.length, codeSource);
    }

    /**
     * The class file {@code resource} ("com/example/Plugin.class") as this loader's jar holds it, before
     * any rewriting, or null when the jar has no such entry. Read from the jar this loader keeps open, as
     * for the classes it defines.
     */
    byte[] classFileOf(String resource) throws IOException {
        JarEntry entry = jar.getJarEntry(resource);
        return entry == null ? null : read(entry);
    }

    private void definePackageOf(String name) {
        String pack = packageOf(name);
        if (pack.isEmpty()) {
            return;
        }
        try {
            if (manifest != null) {
                definePackage(pack, manifest, jarUrl);
            } else {
                definePackage(pack, null, null, null, null, null, null, null);
            }
        } catch (IllegalArgumentException definedAlready) {
            // By an earlier class of the package, or by another thread meanwhile.
        }
    }

    private byte[] read(JarEntry entry) throws IOException {
        long size = entry.getSize();
        try (InputStream in = jar.getInputStream(entry)) {
            // One byte more than the entry says, so that its end is seen without growing the buffer.
            byte[] buffer = new byte[size >= 0 && size < Integer.MAX_VALUE - 8 ? (int) size + 1 : 8192];
            int length = 0;
            for (int count; (count = in.read(buffer, length, buffer.length - length)) >= 0; ) {
                length += count;
                if (length == buffer.length) {
                    buffer = Arrays.copyOf(buffer, buffer.length * 2);
                }
            }
            return Arrays.copyOf(buffer, length);
        }
    }

    private static String packageOf(String className) {
        int dot = className.lastIndexOf('.');
        return dot < 0 ? "" : className.substring(0, dot);
    }
}
