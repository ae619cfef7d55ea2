package com.example.hello;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.kelvo.xplug.testing.CalculationException;
import com.kelvo.xplug.testing.PluginTestHost;
import java.math.BigDecimal;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Test;

/** The Hello plug-in in the simulated FileMaker, inside this test's own Java VM. */
public class HelloPluginTest {
    private static PluginTestHost host;

    // Loads the packed module named by -Dxplug.plugin and starts the plug-in as FileMaker Pro does.
    @BeforeClass
    public static void startHost() {
        host = PluginTestHost.start();
    }

    // Shuts the plug-in down; a FileMaker value it misused or left alive fails the test here.
    @AfterClass
    public static void closeHost() {
        host.close();
    }

    @Test
    public void callsFunctionsByName() throws Exception {
        assertEquals("Hello, World!", host.call("Hello_Greet", "World").getText());
        assertEquals(new BigDecimal("42"), host.call("Hello_Add", 2, 40).getNumber());
    }

    @Test
    public void evaluatesCalculations() throws Exception {
        assertEquals("ABABAB", host.evaluate("Upper(Hello_Repeat(\"ab\"; 3))").getText());
    }

    @Test
    public void reportsTheFunctionsOwnError() {
        try {
            host.call("Hello_Repeat", "ab", -1);
            fail("a count of -1 was accepted");
        } catch (CalculationException failure) {
            assertEquals(10, failure.getCode());
            assertTrue(failure.getLogged().contains("takes a count from 0 to 1000, not -1"));
        }
    }

    @Test
    public void callsTheSamePluginObjectDirectly() {
        HelloPlugin plugin = host.plugin(HelloPlugin.class);
        assertEquals("Good day, Ada!", plugin.greet("Ada", "Good day"));
    }
}
