package com.kelvo.xplug.testkit;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.kelvo.xplug.apitest.ApiTestPlugin;
import com.kelvo.xplug.testing.PluginTestHost;
import java.math.BigDecimal;
import org.junit.Test;

/** A plug-in class of the class path started without a packed module: the kit packs its manifest. */
public class ClassStartTest {
    @Test
    public void aPluginClassStartsWithTheManifestTheKitPacks() throws Exception {
        // Options FileMaker could not read are refused before anything is packed or loaded.
        try {
            PluginTestHost.start(ApiTestPlugin.class, "APIT").close();
            fail("options without their flags were packed");
        } catch (IllegalStateException refused) {
            assertTrue(refused.getMessage(), refused.getMessage().contains("Cannot pack"));
        }

        ApiTestPlugin started;
        try (PluginTestHost host = PluginTestHost.start(ApiTestPlugin.class, "APIT1nnYn")) {
            assertEquals("ApiTestPlugin", host.getPluginName());
            assertEquals("APIT1nnYn", host.getOptions());
            assertEquals(new BigDecimal("7"), host.call("T_Decimal", 7).getNumber());
            started = host.plugin(ApiTestPlugin.class);
        }
        try (PluginTestHost again = PluginTestHost.start(ApiTestPlugin.class, "APIT1nnYn")) {
            assertSame(started, again.plugin(ApiTestPlugin.class));
        }
        // The module keeps the manifest it read first for the life of the process.
        try {
            PluginTestHost.start(ApiTestPlugin.class, "APIT1YnYn").close();
            fail("other options were started in the same VM");
        } catch (IllegalStateException refused) {
            assertTrue(refused.getMessage(), refused.getMessage().contains("in a VM of its own"));
        }
    }
}
