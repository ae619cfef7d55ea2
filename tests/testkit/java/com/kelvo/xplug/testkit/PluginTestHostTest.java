package com.kelvo.xplug.testkit;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.kelvo.xplug.apitest.ApiTestPlugin;
import com.kelvo.xplug.testing.Container;
import com.kelvo.xplug.testing.HostValue;
import com.kelvo.xplug.testing.PluginTestHost;
import com.kelvo.xplug.testing.StyledText;
import com.kelvo.xplug.testing.TextStyle;
import com.kelvo.xplug.types.FMCharacterStyle;
import com.kelvo.xplug.types.FMText;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.function.Function;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The test kit against the plug-in that exposes the value types (-Dxplug.plugin): every kind of argument
 * reaches the plug-in as FileMaker's value of its type and comes back as itself, misuse of the host's
 * values fails the test that caused it, and the host refuses what a VM cannot do.
 */
public class PluginTestHostTest {
    private static PluginTestHost host;

    @BeforeClass
    public static void startHost() {
        host = PluginTestHost.start();
    }

    @AfterClass
    public static void closeHost() {
        host.close();
    }

    /** One call: a function, its argument, how the result is read and what must come out. */
    private static final class Case {
        final String function;
        final Object argument;
        final Function<HostValue, Object> reader;
        final Object expected;

        Case(String function, Object argument, Function<HostValue, Object> reader, Object expected) {
            this.function = function;
            this.argument = argument;
            this.reader = reader;
            this.expected = expected;
        }
    }

    @Test
    public void everyArgumentTypeArrivesAsItsValue() throws Exception {
        TextStyle red = new TextStyle(3, FMCharacterStyle.Face_Italic, 18, 255, 0, 0, 255);
        StyledText styled = StyledText.of("abc").withStyle(red, 1, 2);
        Container photo = Container.of("JPEG", new byte[] {1, 2, 3}).with("FNAM", "a.jpg".getBytes(StandardCharsets.UTF_8));
        LocalDateTime moment = LocalDateTime.of(2024, 2, 29, 23, 59, 59);
        Case[] cases = {
            new Case("T_Copy", "plain", HostValue::getStyledText, StyledText.of("plain")),
            new Case("T_Copy", styled, HostValue::getStyledText, styled),
            new Case("T_Copy", photo, HostValue::getContainer, photo),
            new Case("T_Copy", photo, HostValue::toString, "a.jpg"),
            new Case("T_Copy", moment, HostValue::getTimestamp, moment),
            new Case("T_Copy", LocalTime.of(13, 45, 30), HostValue::getTime, LocalTime.of(13, 45, 30)),
            // A date arrives as a date: the plug-in's copy of it is no text.
            new Case("T_Copy", LocalDate.of(2025, 2, 7), HostValue::getDate, LocalDate.of(2025, 2, 7)),
            new Case("T_Copy", LocalDate.of(2025, 2, 7), v -> v.getType() == HostValue.Type.TEXT, false),
            new Case("T_Copy", null, HostValue::getText, ""),
            new Case("T_Decimal", new BigDecimal("-12.50"), HostValue::getNumber, new BigDecimal("-12.5")),
            new Case("T_Decimal", 0.25, HostValue::getNumber, new BigDecimal("0.25")),
            new Case("T_Long", 9007199254740993L, HostValue::getNumber, new BigDecimal("9007199254740993")),
            new Case("T_Bool", true, HostValue::getNumber, BigDecimal.ONE),
            new Case("T_Bool", false, HostValue::getNumber, BigDecimal.ZERO),
            new Case("T_LocalDate", LocalDate.of(1, 1, 1), HostValue::getDate, LocalDate.of(1, 1, 1)),
        };
        for (Case c : cases) {
            HostValue result = host.call(c.function, c.argument);
            assertEquals(c.function + "(" + c.argument + ")", c.expected, c.reader.apply(result));
            // A result passed on arrives as the same value again.
            assertEquals(c.function + " passed on", result.toString(), host.call("T_Copy", result).toString());
        }
    }

    @Test
    public void aValueUsedAfterItsCallFailsTheTest() throws Exception {
        FMText kept = host.inCall(context -> FMText.create("gone"));
        try {
            kept.getAsString();
        } catch (RuntimeException refused) {
            // The host refused the dead text; the misuse is reported all the same.
        }
        try {
            host.idle();
            fail("a deleted text was used and nothing was reported");
        } catch (AssertionError reported) {
            assertTrue(reported.getMessage(), reported.getMessage().contains("deleted Text"));
        }
    }

    @Test
    public void whatTheHostCannotDoIsRefusedWithTheReason() {
        try {
            host.call("T_Nothing", 1);
            fail("an unknown function was called");
        } catch (IllegalArgumentException refused) {
            assertTrue(refused.getMessage(), refused.getMessage().contains("T_Copy"));
        } catch (Exception unexpected) {
            throw new AssertionError(unexpected);
        }
        try {
            PluginTestHost.start();
            fail("a second host started");
        } catch (IllegalStateException refused) {
            assertTrue(refused.getMessage(), refused.getMessage().contains("close it first"));
        }
        try {
            host.call("T_Copy", new Object());
            fail("an Object was passed");
        } catch (IllegalArgumentException refused) {
            assertTrue(refused.getMessage(), refused.getMessage().contains("java.lang.Object"));
        } catch (Exception unexpected) {
            throw new AssertionError(unexpected);
        }
    }

    @Test
    public void aClosedHostStartsAgainWithTheSamePlugin() throws Exception {
        ApiTestPlugin before = host.plugin(ApiTestPlugin.class);
        assertEquals("API Test", host.getPluginName());
        assertEquals("APIT1nnYn", host.getOptions());
        assertTrue(host.getFunctionNames().contains("T_Copy"));
        assertFalse(host.getFunctionNames().toString(), host.getFunctionNames().contains("XPlugTestKit_InCall"));
        host.close();
        try {
            PluginTestHost.start(System.getProperty("xplug.example.plugin"));
            fail("a second module was loaded into the VM");
        } catch (IllegalStateException refused) {
            assertTrue(refused.getMessage(), refused.getMessage().contains("for its life"));
        }
        host = PluginTestHost.start();
        assertSame(before, host.plugin(ApiTestPlugin.class));
        assertEquals(new BigDecimal("3"), host.call("T_Decimal", 3).getNumber());
    }
}
