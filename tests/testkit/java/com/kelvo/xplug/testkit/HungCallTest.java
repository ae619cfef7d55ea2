package com.kelvo.xplug.testkit;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.kelvo.xplug.Plugin;
import com.kelvo.xplug.PluginContext;
import com.kelvo.xplug.XFunction;
import com.kelvo.xplug.testing.PluginTestHost;
import java.util.concurrent.CountDownLatch;
import org.junit.Test;

/**
 * A function call that does not return: the log names it with its thread's stack after the first report
 * time, again while it runs, and once more when it has returned. The report times are cut to fractions of
 * a second for the test.
 */
public class HungCallTest {
    private static final String HUNG = "The function Hang_UntilReleased has been running for more than ";
    private static final String RETURNED = "The function Hang_UntilReleased returned after running for more than ";
    // Only what keeps a broken watch from blocking the test for ever; no speed is measured.
    private static final long GIVE_UP_MILLIS = 120000;

    public static class HangingPlugin implements Plugin {
        // Each test sets its own: the tests of this class share one VM, and with it the plug-in.
        volatile CountDownLatch release;

        @Override
        public String pluginId() {
            return "HANG";
        }

        @XFunction(name = "Hang_UntilReleased")
        public String untilReleased() throws InterruptedException {
            release.await();
            return "released";
        }

        // Calls the hanging function through a calculation, as a function may call another.
        @XFunction(name = "Hang_Outer")
        public String outer(PluginContext context) throws Exception {
            return "outer " + context.evaluateExpression("Hang_UntilReleased").getAsString();
        }

        @XFunction(name = "Hang_Quick")
        public String quick() {
            return "quick";
        }
    }

    private static int count(String text, String part) {
        int found = 0;
        for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
            found++;
        }
        return found;
    }

    // Waits until the log holds the line `times` times, or gives up.
    private static void awaitLog(PluginTestHost host, String line, int times) throws InterruptedException {
        long giveUp = System.currentTimeMillis() + GIVE_UP_MILLIS;
        while (count(host.log(), line) < times && System.currentTimeMillis() < giveUp) {
            Thread.sleep(20);
        }
    }

    // Lets the hanging function return once the log holds the line `times` times (or the wait gives up);
    // the caller joins the thread it returns.
    private static Thread releaseOnceLogged(final PluginTestHost host, final String line, final int times) {
        final HangingPlugin plugin = host.plugin(HangingPlugin.class);
        plugin.release = new CountDownLatch(1);
        Thread releaser = new Thread("releaser") {
            @Override
            public void run() {
                try {
                    awaitLog(host, line, times);
                } catch (InterruptedException stopped) {
                    // Released at once.
                }
                plugin.release.countDown();
            }
        };
        releaser.start();
        return releaser;
    }

    @Test
    public void aCallThatDoesNotReturnIsLoggedWithItsStackWhileItRuns() throws Exception {
        System.setProperty("xplug.longCallMillis", "300");
        System.setProperty("xplug.longCallRepeatMillis", "600");
        try (final PluginTestHost host = PluginTestHost.start(HangingPlugin.class, "HANG1nnYn")) {
            assertEquals("quick", host.call("Hang_Quick").getText());
            Thread releaser = releaseOnceLogged(host, HUNG, 2);
            assertEquals("released", host.call("Hang_UntilReleased").getText());
            releaser.join();
            awaitLog(host, RETURNED, 1);

            String log = host.log();
            assertTrue(log, count(log, HUNG) >= 2);
            int first = log.indexOf(HUNG);
            String report = log.substring(first, log.indexOf(RETURNED) < 0 ? log.length() : log.indexOf(RETURNED));
            assertTrue(report, report.contains(" s on the thread \"" + Thread.currentThread().getName()
                                               + "\"; FileMaker waits for it"));
            assertTrue(report, report.contains("The stack of the thread \"" + Thread.currentThread().getName() + "\""));
            assertTrue(report, report.contains(HangingPlugin.class.getName() + ".untilReleased("));
            assertTrue(log, log.contains(RETURNED));
            assertTrue(log, log.indexOf(RETURNED) > log.lastIndexOf(HUNG));
            assertFalse(log, log.contains("Hang_Quick has been running"));

            // The watch never keeps the VM, and with it FileMaker, from ending.
            boolean found = false;
            for (Thread thread : Thread.getAllStackTraces().keySet()) {
                if (thread.getName().equals("xplug-call-watch")) {
                    found = true;
                    assertTrue(thread.isDaemon());
                }
            }
            assertTrue(found);
        }
    }

    @Test
    public void aHungCallInsideAnotherIsNamedWithTheCallThatMadeIt() throws Exception {
        System.setProperty("xplug.longCallMillis", "300");
        System.setProperty("xplug.longCallRepeatMillis", "600");
        final String nested = "The function Hang_Outer (in its call of Hang_UntilReleased) has been running for more than ";
        try (final PluginTestHost host = PluginTestHost.start(HangingPlugin.class, "HANG1nnYn")) {
            Thread releaser = releaseOnceLogged(host, nested, 1);
            assertEquals("outer released", host.call("Hang_Outer").getText());
            releaser.join();
            awaitLog(host, "The function Hang_Outer returned after running for more than ", 1);

            String log = host.log();
            assertTrue(log, log.contains(nested));
            assertTrue(log, log.contains(HangingPlugin.class.getName() + ".untilReleased("));
            assertTrue(log, log.contains("The function Hang_Outer returned after running for more than "));
        }
    }
}
