package com.kelvo.xplug;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Comparator;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The plug-in's calculation functions. Each registration is passed on to FileMaker at once and gets the
 * next function id; FileMaker hands that id back on every call. A function no calculation could call is
 * refused with a line in the log instead: a name a calculation cannot read as one, the name of one of
 * FileMaker's own functions, or a name another function of the plug-in has already (letter case does
 * not count). Registration happens during start-up on FileMaker's thread; a new start-up begins a new
 * table. Lookups by id may come from any thread.
 */
public final class FunctionRegistry {
    /** FileMaker offers the function in every one of its calculation dialogs. */
    public static final int DISPLAY_IN_ALL_DIALOGS = 0x0000FF00;
    /**
     * FileMaker Server and web publishing may call the function; they call no function without it (a
     * calculation gets "?" in its place).
     */
    public static final int MAY_EVALUATE_ON_SERVER = 0x00000001;
    /**
     * The compatibility bits: a function that sets any of them is called only by the applications it
     * names (one that sets none, by every application). FileMaker for macOS.
     */
    public static final int COMPATIBLE_MAC = 0x00000002;
    /** FileMaker for Windows; see {@link #COMPATIBLE_MAC}. */
    public static final int COMPATIBLE_WINDOWS = 0x00000004;
    /** FileMaker Server, which also needs {@link #MAY_EVALUATE_ON_SERVER}; see {@link #COMPATIBLE_MAC}. */
    public static final int COMPATIBLE_SERVER = 0x00000008;
    /** FileMaker Go; see {@link #COMPATIBLE_MAC}. */
    public static final int COMPATIBLE_IOS = 0x00000010;
    /** Custom web publishing; see {@link #COMPATIBLE_MAC}. */
    public static final int COMPATIBLE_CUSTOM_WEB = 0x00000020;
    /** WebDirect; see {@link #COMPATIBLE_MAC}. */
    public static final int COMPATIBLE_WEBDIRECT = 0x00000040;
    /**
     * The flags of an {@link XFunction} that names none: offered in every dialog and called by every
     * application, FileMaker Server included.
     */
    public static final int DEFAULT_FLAGS = DISPLAY_IN_ALL_DIALOGS | MAY_EVALUATE_ON_SERVER;
    /** What {@link #register} answers for a function it refused. */
    public static final short NOT_REGISTERED = -1;

    private final PluginBridge bridge;
    private final String pluginId;
    // Replaced whole on each registration, so that a call's lookup is one read without a lock.
    private volatile Entry[] entries = new Entry[0];
    private final Map<Object, Boolean> annotatedTargets = new IdentityHashMap<Object, Boolean>();
    // The registered functions by their folded names, for the names FileMaker would take for one.
    private final Map<String, Entry> byFoldedName = new HashMap<String, Entry>();
    private boolean builtinListChecked;

    // An annotated method and its annotation's elements.
    private static final class Annotated {
        final Method method;
        final FunctionAnnotations.Elements elements;

        Annotated(Method method, FunctionAnnotations.Elements elements) {
            this.method = method;
            this.elements = elements;
        }
    }

    private static final class Entry {
        final String name;
        final PluginFunction function;

        Entry(String name, PluginFunction function) {
            this.name = name;
            this.function = function;
        }
    }

    FunctionRegistry(PluginBridge bridge, String pluginId) {
        this.bridge = bridge;
        this.pluginId = pluginId;
    }

    /**
     * Registers one function with FileMaker.
     *
     * @param name the function's name as calculations spell it
     * @param prototype its parameter list as FileMaker shows it (for example "text ; count"), or blank
     * @param minParameters the least number of parameters
     * @param maxParameters the most parameters, -1 for no limit
     * @param flags where the function is offered and which applications call it, for example
     *        {@link #DEFAULT_FLAGS}; FileMaker Server calls it only with {@link #MAY_EVALUATE_ON_SERVER}
     * @return the function's id, or {@link #NOT_REGISTERED} when the name is refused (the log says why)
     */
    public synchronized short register(String name, String prototype, int minParameters, int maxParameters,
                                       int flags, PluginFunction function) {
        return register(name, prototype, "", minParameters, maxParameters, flags, function);
    }

    /**
     * Registers one function with FileMaker, with a description that FileMaker shows beside it.
     *
     * @param description what the function does, in one line; blank for none
     * @see #register(String, String, int, int, int, PluginFunction)
     */
    public synchronized short register(String name, String prototype, String description, int minParameters,
                                       int maxParameters, int flags, PluginFunction function) {
        if (function == null) {
            throw new NullPointerException("function");
        }
        if (entries.length >= Short.MAX_VALUE) {
            throw new IllegalStateException("Too many functions");
        }
        String refusal = refusal(name);
        if (refusal != null) {
            bridge.log("The function \"" + name + "\" of " + describe(function) + " is not registered: " + refusal);
            return NOT_REGISTERED;
        }
        short id = (short) entries.length;
        String prototypeText = prototype == null || prototype.trim().isEmpty()
                ? name : name + "( " + prototype + " )";
        bridge.registerWithHost(pluginId, id, name, prototypeText, description, minParameters, maxParameters,
                flags);
        Entry entry = new Entry(name, function);
        byFoldedName.put(FunctionNames.folded(name), entry);
        Entry[] grown = Arrays.copyOf(entries, entries.length + 1);
        grown[id] = entry;
        entries = grown;
        return id;
    }

    // Why no calculation could call a function of this name, or null.
    private String refusal(String name) {
        String notCallable = FunctionNames.whyNotCallable(name);
        if (notCallable != null) {
            return "a calculation cannot call it (" + notCallable + "); use letters, digits, \"_\" and \".\", "
                   + "starting with a letter";
        }
        if (!builtinListChecked) {
            builtinListChecked = true;
            if (FunctionNames.builtinListMissing()) {
                bridge.log("The bridge's list of FileMaker's own functions (" + FunctionNames.BUILTIN_LIST
                           + ") is missing; function names are not checked against it");
            }
        }
        String builtin = FunctionNames.builtinNamed(name);
        if (builtin != null) {
            return "FileMaker's own function " + builtin + " has that name, and calculations call it instead";
        }
        Entry registered = byFoldedName.get(FunctionNames.folded(name));
        if (registered != null) {
            return "the function \"" + registered.name + "\" of " + describe(registered.function)
                   + " has that name already (letter case does not count)";
        }
        return null;
    }

    // The Java code behind a function, for the log: the annotated method, or the function's class.
    private static String describe(PluginFunction function) {
        return function instanceof MethodFunction ? ((MethodFunction) function).describeMethod()
                                                  : function.getClass().getName();
    }

    /**
     * Registers every method of {@code target} annotated with {@link XFunction}: its class's and its
     * superclasses' instance and static methods, public or not, in the order of their function names.
     * An object whose functions are registered already is skipped. Parameters and results convert by
     * type:
     *
     * <table>
     * <caption>Java types of annotated functions</caption>
     * <tr><th>Java type</th><th>as a parameter</th><th>as the result</th></tr>
     * <tr><td>String</td><td>the value's text</td><td>text</td></tr>
     * <tr><td>int, long, double and their boxes; BigDecimal</td><td>the value's number (a box or
     *   BigDecimal is null for an empty value); a text that is no number fails the call</td><td>a
     *   number (int, long, short and byte as whole numbers, BigDecimal exactly)</td></tr>
     * <tr><td>BigInteger, float, short, byte and their boxes</td><td></td><td>a number</td></tr>
     * <tr><td>boolean, Boolean</td><td>a number other than 0</td><td>a boolean, 1 or 0</td></tr>
     * <tr><td>java.util.Date</td><td>the timestamp, in the default time zone</td><td>a timestamp</td></tr>
     * <tr><td>LocalDateTime, LocalDate</td><td>the timestamp, or its day</td><td>a timestamp, or a
     *   date</td></tr>
     * <tr><td>LocalTime</td><td>the time of day</td><td>a time</td></tr>
     * <tr><td colspan="3">A date, time or timestamp parameter takes a date, a time, a timestamp or a
     *   number; a text fails the call (GetAsDate, GetAsTime and GetAsTimestamp read one), as does a
     *   container. An empty value is null.</td></tr>
     * <tr><td>FMText</td><td>the value's styled text</td><td>styled text</td></tr>
     * <tr><td>FMBinary</td><td>a copy of the container data</td><td>container data</td></tr>
     * <tr><td>FMData</td><td>the value itself</td><td>a copy of the value</td></tr>
     * <tr><td>PluginContext</td><td>the call's context (no parameter of the calculation)</td><td></td></tr>
     * <tr><td>an array of a parameter type, last</td><td>all remaining parameters</td><td></td></tr>
     * <tr><td>void</td><td></td><td>the result stays empty</td></tr>
     * </table>
     *
     * A null result leaves empty text. A function whose name is refused (see {@link #register}) is left
     * out with a line in the log; the object's other functions are registered.
     *
     * @return the number of functions registered
     * @throws IllegalArgumentException naming the method when one cannot be served; nothing of the
     *         object is registered then
     */
    public synchronized int registerAnnotated(Object target) {
        if (target == null) {
            throw new NullPointerException("target");
        }
        if (target instanceof Class) {
            return registerAnnotatedStatics((Class<?>) target);
        }
        return registerAll(target, annotatedMethods(target.getClass(), false));
    }

    /** Registers the static {@link XFunction} methods of a class, as {@link #registerAnnotated} does. */
    public synchronized int registerAnnotatedStatics(Class<?> type) {
        if (type == null) {
            throw new NullPointerException("type");
        }
        return registerAll(type, annotatedMethods(type, true));
    }

    private int registerAll(Object target, List<Annotated> methods) {
        if (annotatedTargets.containsKey(target)) {
            return 0;
        }
        // Every method is checked before the first one reaches FileMaker, so a bad signature registers
        // nothing rather than half of the object's functions.
        List<MethodFunction> functions = new ArrayList<MethodFunction>();
        for (Annotated annotated : methods) {
            Method method = annotated.method;
            functions.add(MethodFunction.of(Modifier.isStatic(method.getModifiers()) ? null : target, method,
                                            annotated.elements));
        }
        int registered = 0;
        for (MethodFunction function : functions) {
            if (register(function.name, function.prototype, function.description, function.minParameters,
                         function.maxParameters, function.flags, function) != NOT_REGISTERED) {
                registered++;
            }
        }
        annotatedTargets.put(target, Boolean.TRUE);
        return registered;
    }

    private static List<Annotated> annotatedMethods(Class<?> type, boolean staticsOnly) {
        List<Annotated> found = new ArrayList<Annotated>();
        Set<String> signatures = new HashSet<String>();
        for (Class<?> current = type; current != null && current != Object.class;
             current = current.getSuperclass()) {
            Method[] declared = current.getDeclaredMethods();
            // Bridge and synthetic methods, which the compiler made, are not among them.
            Map<Method, FunctionAnnotations.Elements> annotations = FunctionAnnotations.of(current, declared);
            for (Method method : declared) {
                FunctionAnnotations.Elements elements = annotations.get(method);
                if (elements == null) {
                    continue;
                }
                if (staticsOnly && !Modifier.isStatic(method.getModifiers())) {
                    continue;
                }
                // A subclass's override wins over the method it overrides.
                String signature = method.getName() + Arrays.toString(method.getParameterTypes());
                if (Modifier.isStatic(method.getModifiers()) || signatures.add(signature)) {
                    found.add(new Annotated(method, elements));
                }
            }
        }
        Collections.sort(found, new Comparator<Annotated>() {
            @Override
            public int compare(Annotated a, Annotated b) {
                int byName = a.elements.name().compareTo(b.elements.name());
                // Two methods of one name (the second is refused): the same one first on every start-up.
                return byName != 0 ? byName : a.method.toString().compareTo(b.method.toString());
            }
        });
        return found;
    }

    /** The function registered under an id, or null. */
    PluginFunction lookup(short id) {
        Entry[] table = entries;
        return id >= 0 && id < table.length ? table[id].function : null;
    }

    /** The name registered under an id, or null. */
    String nameOf(short id) {
        Entry[] table = entries;
        return id >= 0 && id < table.length ? table[id].name : null;
    }

    /** The number of functions registered. */
    public int size() {
        return entries.length;
    }
}
