package com.kelvo.xplug.testing;

import com.kelvo.xplug.FunctionRegistry;
import com.kelvo.xplug.Plugin;
import com.kelvo.xplug.PluginBridge;
import com.kelvo.xplug.PluginContext;
import com.kelvo.xplug.PluginFunction;
import com.kelvo.xplug.types.FMData;
import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The simulated FileMaker host inside a test's own Java VM: it loads a packed plug-in module, starts the
 * plug-in the way FileMaker does (the module finds the test's running VM and joins it), calls the
 * plug-in's functions by name with typed arguments, evaluates calculations and shuts the plug-in down,
 * as strict about FileMaker's values as fmsim: any misuse fails the test.
 *
 * <p>The module's bridge and the plug-in come from the test's own class path (the module's class loader
 * asks the test's class loader first), so the plug-in object the host calls is the one {@link #plugin}
 * returns, and the value types' native methods ({@code FMText.create()}, {@code FMBinary.create()}, ...)
 * work in the test's own code once the host runs. Values made that way belong to a host call: make and
 * use them inside {@link #inCall}.
 *
 * <p>A Java VM holds one plug-in module for its life (the module cannot be unloaded): one host at a time,
 * always of the same module; tests of another plug-in run in a VM of their own. Use the host from one
 * thread, the one that plays FileMaker's.
 */
public final class PluginTestHost implements AutoCloseable {
    /** The system property {@link #start()} reads the packed module's path from. */
    public static final String MODULE_PROPERTY = "xplug.plugin";
    /** The system property that names the module image {@link #start(Class, String)} packs onto. */
    public static final String IMAGE_PROPERTY = "xplug.image";
    /** The test kit's native library, looked for on {@code java.library.path}. */
    public static final String LIBRARY_NAME = "xplug_testkit";

    /** The FileMaker application the plug-in is started in. */
    public enum Application {
        FM_ADVANCED(0, "FMAdvanced"), FM_PRO(1, "FMPro"), RUNTIME(2, "Runtime"), SERVER(3, "Server"),
        WEB_PUBLISHING(4, "WPE"), MOBILE(5, "Mobile");

        final int code;
        // The name the module gives the plug-in's log file after the plug-in's.
        final String logName;

        Application(int code, String logName) {
            this.code = code;
            this.logName = logName;
        }
    }

    /** The body of {@link #inCall}: runs as a function call of the plug-in, with the call's context. */
    public interface CallBody<T> {
        T run(PluginContext context) throws Exception;
    }

    // The function inCall calls through the host; not one of the plug-in's own.
    private static final String IN_CALL_FUNCTION = "XPlugTestKit_InCall";
    private static final int STRING_NAME = 128;
    private static final int STRING_HELP = 129;
    private static final int STRING_OPTIONS = 131;

    private static PluginTestHost running;
    private static String loadedModule;
    // The options start(Class, String) packed last.
    private static String packedOptions;
    private static File folder;

    private final String modulePath;
    private final PluginBridge bridge;
    private final String name;
    private final String help;
    private final String options;
    private boolean closed;
    // The body of the inCall running now, and what it gave.
    private CallBody<?> callBody;
    private Object callResult;
    private Throwable callFailure;

    private PluginTestHost(String modulePath, PluginBridge bridge, String name, String help, String options) {
        this.modulePath = modulePath;
        this.bridge = bridge;
        this.name = name;
        this.help = help;
        this.options = options;
    }

    /** Starts the plug-in module named by the system property {@value #MODULE_PROPERTY} in FileMaker Pro. */
    public static PluginTestHost start() {
        String module = System.getProperty(MODULE_PROPERTY);
        if (module == null || module.isEmpty()) {
            throw new IllegalStateException("Name the packed plug-in module with -D" + MODULE_PROPERTY + "=FILE");
        }
        return start(module, Application.FM_PRO);
    }

    /** Starts the packed plug-in module (the .fmx that xplug-pack wrote) in FileMaker Pro. */
    public static PluginTestHost start(String packedModule) {
        return start(packedModule, Application.FM_PRO);
    }

    /**
     * Starts a plug-in class of the test's class path without a packed module, in FileMaker Pro: for a
     * build that runs its tests before it packs (Maven's test phase comes before package). The kit
     * writes a jar holding just the manifest (plugin-name the class's simple name, the options given)
     * and packs it onto the kit's module image for the machine it runs on (or the one the system property
     * {@value #IMAGE_PROPERTY} names), as xplug-jar and xplug-pack do.
     *
     * @param pluginOptions FileMaker's options string, the plug-in id first, as in the manifest
     * @throws IllegalStateException as {@link #start(String, Application)}, and when the manifest or the
     *         packing is refused (with the reason)
     */
    public static synchronized PluginTestHost start(Class<? extends Plugin> pluginClass, String pluginOptions) {
        if (pluginOptions == null) {
            throw new NullPointerException("pluginOptions");
        }
        loadLibrary();
        String name = pluginClass.getSimpleName();
        String image = System.getProperty(IMAGE_PROPERTY);
        if (image == null || image.isEmpty()) {
            image = HostNatives.moduleImage();
        }
        File packed = new File(testFolder(), name + ".fmx");
        if (packed.getPath().equals(loadedModule)) {
            // The module read its manifest when it was loaded and keeps it for the life of the process.
            if (!pluginOptions.equals(packedOptions)) {
                throw new IllegalStateException("This Java VM started " + pluginClass.getName() + " with the options "
                        + packedOptions + " and holds them for its life; test " + pluginOptions + " in a VM of its own");
            }
        } else {
            String error = HostNatives.packManifest(image, new File(testFolder(), name + "-manifest.jar").getPath(),
                    packed.getPath(), new String[] {
                        "Manifest-Version", "1.0",
                        "plugin-name", name,
                        "plugin-version", "test",
                        "plugin-help", "Tests of " + pluginClass.getName(),
                        PluginBridge.PLUGIN_OPTIONS_KEY, pluginOptions,
                        PluginBridge.PLUGIN_CLASS_KEY, pluginClass.getName(),
                    });
            if (error != null) {
                throw new IllegalStateException("Cannot pack " + pluginClass.getName() + ": " + error);
            }
            packedOptions = pluginOptions;
        }
        return start(packed.getPath(), Application.FM_PRO);
    }

    /**
     * Loads the packed plug-in module, asks for its strings and starts it as {@code application} does.
     *
     * @throws IllegalStateException when a host runs already, the VM holds another module, the native
     *         library is missing, or the plug-in did not start (with its log)
     */
    public static synchronized PluginTestHost start(String packedModule, Application application) {
        if (running != null) {
            throw new IllegalStateException("The plug-in host of " + running.modulePath + " is running; close it first");
        }
        File module = new File(packedModule).getAbsoluteFile();
        if (!module.isFile()) {
            throw new IllegalArgumentException("No plug-in module at " + module);
        }
        String path = module.getPath();
        if (loadedModule != null && !loadedModule.equals(path)) {
            throw new IllegalStateException("This Java VM holds the plug-in module " + loadedModule + " for its life; "
                                             + "test " + path + " in a VM of its own");
        }
        loadLibrary();
        String error = HostNatives.load(path, System.getProperty("java.home"), documentsFolder().getPath(),
                new File(testFolder(), "appdata").getPath(), new File(testFolder(), "temp").getPath());
        if (error != null) {
            throw new IllegalStateException(error);
        }
        loadedModule = path;
        // FileMaker asks for the plug-in's strings before it starts it.
        String name = HostNatives.pluginString(STRING_NAME);
        String help = HostNatives.pluginString(STRING_HELP);
        String options = HostNatives.pluginString(STRING_OPTIONS);
        int answer = HostNatives.startup(application.code);
        PluginBridge bridge = PluginBridge.current();
        if (answer != 0 || bridge == null || bridge.getFunctionRegistry() == null) {
            String log = readLog(bridge != null ? bridge.getLogPath() : logFileOf(name, application), 0);
            HostNatives.shutdown();
            HostNatives.takeMisuse();
            if (answer == 0) {
                throw new IllegalStateException("The module started a plug-in bridge this test cannot see: "
                        + "put xplug-bridge.jar and the plug-in's classes on the test's class path");
            }
            throw new IllegalStateException("The plug-in " + name + " did not start (it answered " + answer
                    + "); its log:" + System.lineSeparator() + log);
        }
        PluginTestHost host = new PluginTestHost(path, bridge, name, help, options);
        host.registerInCall(bridge.getFunctionRegistry());
        host.checkMisuse("start-up");
        running = host;
        return host;
    }

    private static void loadLibrary() {
        try {
            System.loadLibrary(LIBRARY_NAME);
        } catch (UnsatisfiedLinkError missing) {
            UnsatisfiedLinkError explained = new UnsatisfiedLinkError(
                    "The test kit's native library " + System.mapLibraryName(LIBRARY_NAME) + " is not on java.library.path ("
                    + System.getProperty("java.library.path") + "): give -Djava.library.path=XPLUG/lib");
            explained.initCause(missing);
            throw explained;
        }
    }

    // One folder per VM for the host's documents, shared application data and temporary files: the
    // module keeps the paths it found at its first start-up for the life of the process.
    private static File testFolder() {
        if (folder == null) {
            try {
                final Path created = Files.createTempDirectory("xplug-test-");
                folder = created.toFile();
                Runtime.getRuntime().addShutdownHook(new Thread() {
                    @Override
                    public void run() {
                        deleteTree(created);
                    }
                });
            } catch (IOException e) {
                throw new IllegalStateException("Cannot make a folder for the plug-in host", e);
            }
        }
        return folder;
    }

    private static File documentsFolder() {
        return new File(testFolder(), "documents");
    }

    private static void deleteTree(Path root) {
        try {
            Files.walkFileTree(root, new SimpleFileVisitor<Path>() {
                @Override
                public FileVisitResult visitFile(Path file, BasicFileAttributes attributes) throws IOException {
                    Files.delete(file);
                    return FileVisitResult.CONTINUE;
                }

                @Override
                public FileVisitResult postVisitDirectory(Path directory, IOException failure) throws IOException {
                    Files.delete(directory);
                    return FileVisitResult.CONTINUE;
                }
            });
        } catch (IOException ignored) {
            // A folder in the temporary folder that cannot be deleted is left to the system.
        }
    }

    private void registerInCall(FunctionRegistry registry) {
        registry.register(IN_CALL_FUNCTION, "", 0, 0, 0, new PluginFunction() {
            @Override
            public short invoke(FMData[] parameters, FMData result, PluginContext context) {
                try {
                    callResult = callBody.run(context);
                } catch (Throwable failure) {
                    callFailure = failure;
                }
                return 0;
            }
        });
    }

    // ---- What FileMaker asked for before the start-up.

    /** The plug-in's name (the manifest's plugin-name). */
    public String getPluginName() {
        return name;
    }

    /** The help line FileMaker shows: the manifest's plugin-help and its version. */
    public String getHelp() {
        return help;
    }

    /** FileMaker's options string (the manifest's plugin-options). */
    public String getOptions() {
        return options;
    }

    // ---- The running plug-in.

    /** The plug-in's function names, in the order it registered them. */
    public List<String> getFunctionNames() {
        checkOpen();
        List<String> names = new ArrayList<String>(Arrays.asList(HostNatives.functionNames()));
        names.remove(IN_CALL_FUNCTION);
        return names;
    }

    /**
     * The scripts the plug-in started since the host was loaded (FileMaker answered each with 0), in
     * order, as fmsim prints them: "FILE / SCRIPT", and " (PARAMETER)" when a parameter was given.
     */
    public List<String> getScriptStarts() {
        checkOpen();
        return Arrays.asList(HostNatives.scriptStarts());
    }

    /** The bridge the module made: the manifest's values, the paths, the log. */
    public PluginBridge getBridge() {
        return bridge;
    }

    /**
     * The plug-in object FileMaker's calls reach, for calling its methods directly.
     *
     * @throws IllegalStateException when it is not a {@code type} of the test's class loader
     */
    public <T> T plugin(Class<T> type) {
        checkOpen();
        Plugin plugin = bridge.getPlugin();
        if (!type.isInstance(plugin)) {
            throw new IllegalStateException("The plug-in is a " + plugin.getClass().getName() + " of "
                    + plugin.getClass().getClassLoader() + ", not a " + type.getName() + " of " + type.getClassLoader());
        }
        return type.cast(plugin);
    }

    /**
     * Calls the plug-in function {@code function} as a FileMaker calculation does, each argument made into
     * a FileMaker value by its type: {@code String} (text), {@link StyledText}, {@code BigDecimal} and the
     * other numbers, {@code Boolean}, {@code LocalDate} (a date), {@code LocalTime} (a time, whole
     * seconds), {@code LocalDateTime} (a timestamp, whole seconds), {@link Container}, a {@link HostValue}
     * (passed on as it is) and null (an empty value).
     *
     * @return the function's result
     * @throws CalculationException when the function ended with an error code (its own or FileMaker's,
     *         as for a wrong number of arguments)
     * @throws IllegalArgumentException when no function of the name is registered or an argument cannot
     *         be made into a value
     * @throws AssertionError when the plug-in misused FileMaker's values during the call
     */
    public HostValue call(String function, Object... arguments) throws CalculationException {
        checkOpen();
        if (arguments == null) {
            // call(name, null): one empty argument, not none.
            arguments = new Object[] {null};
        }
        String described = Arguments.describe(function, arguments);
        long[] handles = Arguments.make(arguments);
        long result = HostNatives.makeEmpty();
        try {
            long logMark = logLength();
            int code = HostNatives.call(function, handles, result);
            if (code == HostNatives.NO_SUCH_FUNCTION) {
                throw new IllegalArgumentException("The plug-in has no function " + function + "; it has "
                                                   + getFunctionNames());
            }
            return answer(described, code, result, logMark);
        } finally {
            HostNatives.deleteData(result);
        }
    }

    /**
     * Evaluates a calculation as FileMaker does (fmsim's calculation engine): it may call the plug-in's
     * functions and FileMaker's own.
     *
     * @throws CalculationException when the calculation fails
     * @throws AssertionError when the plug-in misused FileMaker's values meanwhile
     */
    public HostValue evaluate(String calculation) throws CalculationException {
        checkOpen();
        long result = HostNatives.makeEmpty();
        try {
            long logMark = logLength();
            int code = HostNatives.evaluate(calculation, result);
            return answer(calculation, code, result, logMark);
        } finally {
            HostNatives.deleteData(result);
        }
    }

    /**
     * Runs {@code body} as a call of the plug-in from FileMaker, on this thread: it may make and read
     * FileMaker values ({@code FMText.create()}, {@code FMBinary.create()}, ...), call the plug-in's methods
     * with them and evaluate through the context. The values made meanwhile are deleted when it returns,
     * so read what you need before; its result must not hold them.
     *
     * @return what {@code body} returned
     * @throws Exception what {@code body} threw
     * @throws AssertionError when the body misused FileMaker's values
     */
    public <T> T inCall(CallBody<T> body) throws Exception {
        checkOpen();
        if (callBody != null) {
            throw new IllegalStateException("inCall does not nest");
        }
        callBody = body;
        callResult = null;
        callFailure = null;
        long result = HostNatives.makeEmpty();
        int code;
        try {
            code = HostNatives.call(IN_CALL_FUNCTION, new long[0], result);
        } finally {
            HostNatives.deleteData(result);
            callBody = null;
        }
        Throwable failure = callFailure;
        Object value = callResult;
        callFailure = null;
        callResult = null;
        checkMisuse("inCall");
        if (code != 0) {
            throw new IllegalStateException("The host answered the call with error " + code + ": "
                                            + HostNatives.errorMessage(code));
        }
        if (failure instanceof Exception) {
            throw (Exception) failure;
        }
        if (failure instanceof Error) {
            throw (Error) failure;
        }
        @SuppressWarnings("unchecked")
        T typed = (T) value;
        return typed;
    }

    /** Gives the plug-in idle time, as FileMaker does between calculations. */
    public void idle() {
        checkOpen();
        HostNatives.idle();
        checkMisuse("idle");
    }

    /** The plug-in's log file as it stands: the module's lines and the plug-in's own. */
    public String log() {
        return readLog(bridge.getLogPath(), 0);
    }

    /**
     * Gives the plug-in idle time and shuts it down, as FileMaker does when it quits. A host may be
     * started again afterwards.
     *
     * @throws AssertionError when the plug-in misused FileMaker's values or left values alive
     */
    @Override
    public void close() {
        if (closed) {
            return;
        }
        closed = true;
        synchronized (PluginTestHost.class) {
            running = null;
        }
        HostNatives.idle();
        HostNatives.shutdown();
        checkMisuse("shutdown");
    }

    // ---- The parts.

    private void checkOpen() {
        if (closed) {
            throw new IllegalStateException("The plug-in host is closed");
        }
    }

    private HostValue answer(String described, int code, long result, long logMark) throws CalculationException {
        HostValue value = HostValue.read(result);
        checkMisuse(described);
        if (code != 0) {
            throw new CalculationException(described, code, HostNatives.errorMessage(code),
                    readLog(bridge.getLogPath(), logMark));
        }
        return value;
    }

    private void checkMisuse(String when) {
        String[] reports = HostNatives.takeMisuse();
        if (reports.length == 0) {
            return;
        }
        StringBuilder text = new StringBuilder("The plug-in misused FileMaker's values (" + when + "):");
        for (String report : reports) {
            text.append(System.lineSeparator()).append("  ").append(report);
        }
        throw new AssertionError(text.toString());
    }

    private long logLength() {
        String path = bridge.getLogPath();
        return path.isEmpty() ? 0 : new File(path).length();
    }

    // Where the module logs a plug-in that has no bridge to say so: its own file in the documents folder's
    // log folder, or the shared one when the module could not name its own.
    private static String logFileOf(String pluginName, Application application) {
        File folder = new File(documentsFolder(), "KvtPlugin Logs");
        File own = new File(folder, pluginName + "_" + application.logName + ".log");
        return (own.isFile() ? own : new File(folder, "miscellaneous.log")).getPath();
    }

    private static String readLog(String path, long from) {
        if (path.isEmpty()) {
            return "";
        }
        try (RandomAccessFile file = new RandomAccessFile(path, "r")) {
            long length = file.length();
            if (from >= length) {
                return "";
            }
            byte[] bytes = new byte[(int) Math.min(length - from, Integer.MAX_VALUE)];
            file.seek(from);
            file.readFully(bytes);
            return new String(bytes, StandardCharsets.UTF_8);
        } catch (IOException e) {
            return "";
        }
    }
}
