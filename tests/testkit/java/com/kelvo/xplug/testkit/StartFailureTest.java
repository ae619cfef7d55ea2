package com.kelvo.xplug.testkit;

import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.kelvo.xplug.testing.PluginTestHost;
import org.junit.Test;

/** A plug-in that cannot start (-Dxplug.plugin names one whose plug-in class is missing). */
public class StartFailureTest {
    @Test
    public void aPluginThatDoesNotStartFailsWithItsLog() {
        try {
            PluginTestHost.start().close();
            fail("a plug-in without its class started");
        } catch (IllegalStateException refused) {
            String message = refused.getMessage();
            assertTrue(message, message.contains("The plug-in Missing did not start (it answered -2)"));
            assertTrue(message, message.contains("Could not load the plug-in class com.kelvo.xplug.testkit.Absent"));
            assertTrue(message, message.contains("java.lang.ClassNotFoundException"));
        }
    }
}
