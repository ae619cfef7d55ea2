package com.kelvo.xplug.nattest;

import java.lang.reflect.Constructor;
import java.lang.reflect.Method;
import java.util.concurrent.CountDownLatch;

/**
 * Plug-in threads that never stop calling the module's natives: each makes texts and data values
 * outside any function call and now and then has the module log a line. They run on while FileMaker
 * shuts the plug-in down and ends its process, as a plug-in's background threads do.
 */
final class ExitHammer {
    private static final int THREADS = 3;
    // Iterations each thread has made before the scenario returns, so that all are at work by then.
    private static final int WARM_UP = 200;
    // One log line per this many iterations: enough to keep the log busy, not enough to flood it.
    private static final int LOG_EVERY = 64;

    private ExitHammer() {}

    static String start() throws Exception {
        Class<?> text = Class.forName("com.kelvo.xplug.types.FMText");
        Class<?> data = Class.forName("com.kelvo.xplug.types.FMData");
        Class<?> bridge = Class.forName("com.kelvo.xplug.PluginBridge");
        final Method createText = declared(text, "_createText");
        final Method createData = declared(data, "_createEmptyData");
        final Method setString = declared(data, "_setStringData");
        final Method setParent = declared(bridge, "_setWindowParent");
        final Object textReceiver = receiver(text);
        final Object dataReceiver = receiver(data);
        final CountDownLatch warm = new CountDownLatch(THREADS);
        for (int t = 0; t < THREADS; t++) {
            Thread thread = new Thread(() -> {
                long done = 0;
                while (true) {
                    try {
                        createText.invoke(textReceiver, "exiting");
                        Object value = createData.invoke(dataReceiver);
                        setString.invoke(dataReceiver, value, "still here");
                        if (done % LOG_EVERY == 0) {
                            // No such window: the module logs the refusal.
                            setParent.invoke(null, 0x7FFF0001L, 0L);
                        }
                    } catch (Throwable ignored) {
                        // A failing native is not what this thread is about; it keeps calling.
                    }
                    if (++done == WARM_UP) {
                        warm.countDown();
                    }
                }
            }, "exit-hammer-" + t);
            thread.setDaemon(true);
            thread.start();
        }
        warm.await();
        return "hammering";
    }

    private static Method declared(Class<?> type, String name) throws NoSuchMethodException {
        for (Method method : type.getDeclaredMethods()) {
            if (method.getName().equals(name)) {
                method.setAccessible(true);
                return method;
            }
        }
        throw new NoSuchMethodException(type.getName() + "." + name);
    }

    private static Object receiver(Class<?> type) throws Exception {
        Constructor<?> constructor = type.getDeclaredConstructor(long.class);
        constructor.setAccessible(true);
        return constructor.newInstance(0L);
    }
}
