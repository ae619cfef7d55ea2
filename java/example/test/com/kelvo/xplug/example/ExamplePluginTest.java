package com.kelvo.xplug.example;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.kelvo.xplug.PluginException;
import com.kelvo.xplug.testing.CalculationException;
import com.kelvo.xplug.testing.Container;
import com.kelvo.xplug.testing.HostValue;
import com.kelvo.xplug.testing.PluginTestHost;
import com.kelvo.xplug.testing.StyledText;
import com.kelvo.xplug.testing.TextStyle;
import com.kelvo.xplug.types.FMBinary;
import com.kelvo.xplug.types.FMCharacterStyle;
import com.kelvo.xplug.types.FMText;
import com.kelvo.xplug.types.QuadChar;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.time.LocalDate;
import java.time.LocalDateTime;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The example plug-in's functions, tested from Java with the test kit: the packed module (named by
 * -Dxplug.plugin) runs in this VM, its functions are called by name with typed arguments, and the
 * plug-in's methods are called directly with values made by the natives.
 */
public class ExamplePluginTest {
    private static final TextStyle BOLD = TextStyle.withFace(FMCharacterStyle.Face_Bold);

    private static PluginTestHost host;
    private static ExamplePlugin plugin;

    @BeforeClass
    public static void startHost() {
        host = PluginTestHost.start();
        plugin = host.plugin(ExamplePlugin.class);
    }

    @AfterClass
    public static void closeHost() {
        host.close();
    }

    @Test
    public void upperKeepsEachCharactersStyle() throws Exception {
        // "ß" becomes "SS": both units take the style "ß" had.
        StyledText text = StyledText.of("abß").withStyle(BOLD, 0, 1);
        HostValue upper = host.call("XPEx_Upper", text);
        assertEquals(HostValue.Type.TEXT, upper.getType());
        assertEquals(StyledText.of("ABSS").withStyle(BOLD, 0, 1), upper.getStyledText());
    }

    @Test
    public void containersGoInAndComeOutWithTheirStreams() throws Exception {
        Container photo = Container.of("JPEG", new byte[] {1, 2, 3}).with("FNAM", "photo.jpg".getBytes(StandardCharsets.UTF_8));
        assertEquals("JPEG:3\rFNAM:9", host.call("XPEx_ContainerInfo", photo).getText());

        HostValue made = host.call("XPEx_MakeContainer", "héllo", "TEXT");
        assertEquals(HostValue.Type.CONTAINER, made.getType());
        assertEquals(Container.of("TEXT", "héllo".getBytes(StandardCharsets.UTF_8)), made.getContainer());
    }

    @Test
    public void timestampsAndNumbersKeepTheirTypes() throws Exception {
        HostValue timestamp = host.call("XPEx_Timestamp", 2025, 1, 31, 25, 0, 0);
        assertEquals(HostValue.Type.TIMESTAMP, timestamp.getType());
        assertEquals(LocalDateTime.of(2025, 2, 1, 1, 0), timestamp.getTimestamp());

        HostValue seconds = host.call("XPEx_Seconds", LocalDateTime.of(1970, 1, 1, 0, 0));
        assertEquals(new BigDecimal("62135683200"), seconds.getNumber());
        assertEquals(new BigDecimal("0.3"), host.call("XPEx_Add", new BigDecimal("0.1"), 0.2).getNumber());
    }

    @Test
    public void workdaysAreDatesThatCalculationsCountWith() throws Exception {
        HostValue friday = host.call("XPEx_AddWorkdays", LocalDate.of(2025, 1, 31), 5);
        assertEquals(HostValue.Type.DATE, friday.getType());
        assertEquals(LocalDate.of(2025, 2, 7), friday.getDate());
        assertEquals(LocalDate.of(2025, 1, 31), host.call("XPEx_AddWorkdays", LocalDate.of(2025, 2, 3), -1).getDate());
        assertEquals(new BigDecimal("7"),
                     host.evaluate("GetAsNumber(XPEx_AddWorkdays(Date(1; 31; 2025); 5) - Date(1; 31; 2025))").getNumber());
        assertEquals(HostValue.Type.NUMBER, host.call("XPEx_Add", 2, 40).getType());
    }

    @Test
    public void aTextIsNoNumber() {
        try {
            host.call("XPEx_AddWorkdays", LocalDate.of(2025, 1, 31), "five");
            fail("the text \"five\" was taken as a count of days");
        } catch (CalculationException failure) {
            assertEquals(-1, failure.getCode());
            assertTrue(failure.getLogged(), failure.getLogged().contains("parameter 2: the text \"five\" is not a number"));
        }
    }

    @Test
    public void failuresCarryTheCodeAndWhatThePluginLogged() {
        try {
            host.call("XPEx_Fail", 7);
            fail("XPEx_Fail(7) succeeded");
        } catch (CalculationException failure) {
            assertEquals(7, failure.getCode());
            assertTrue(failure.getLogged(), failure.getLogged().contains("XPEx_Fail was asked for error 7"));
        }
        try {
            host.call("XPEx_Throw", "out of cheese");
            fail("XPEx_Throw succeeded");
        } catch (CalculationException failure) {
            assertTrue(failure.getLogged(), failure.getLogged().contains("java.lang.IllegalStateException: out of cheese"));
        }
        try {
            host.call("XPEx_Reverse");
            fail("XPEx_Reverse() succeeded");
        } catch (CalculationException failure) {
            assertEquals(1201, failure.getCode());
        }
    }

    @Test
    public void calculationsCallThePluginAndFileMakersFunctions() throws Exception {
        assertEquals(new BigDecimal("84"), host.evaluate("XPEx_Add(2; 40) * 2").getNumber());
        assertEquals("CBA", host.evaluate("Upper(XPEx_Reverse(\"abc\"))").getText());
        assertEquals("3", host.evaluate("XPEx_Eval(\"1 + 2\")").getText());
    }

    @Test
    public void scriptsStartWithTheirParameters() throws Exception {
        host.call("XPEx_RunScript", "Invoices", "Print", new BigDecimal("12"));
        assertEquals("Invoices / Print (12)", host.getScriptStarts().get(host.getScriptStarts().size() - 1));
    }

    @Test
    public void methodsTakeValuesMadeByTheNatives() throws Exception {
        String info = host.inCall(context -> {
            FMBinary container = FMBinary.create();
            container.addStream(QuadChar.of("PNGf"), new byte[] {9, 8});
            return plugin.containerInfo(container);
        });
        assertEquals("PNGf:2", info);

        String upper = host.inCall(context -> plugin.upper(FMText.create("xyz")).getAsString());
        assertEquals("XYZ", upper);

        String evaluated = host.inCall(context -> plugin.evaluate("XPEx_Reverse(\"ab\")", context).getAsString());
        assertEquals("ba", evaluated);
    }

    @Test
    public void methodsThrowTheirPluginExceptions() throws Exception {
        try {
            host.inCall(context -> plugin.evaluate("  ", context));
            fail("an empty expression was evaluated");
        } catch (PluginException failure) {
            assertEquals(1200, failure.getCode());
        }
        assertNull(host.inCall(context -> {
            plugin.fail(0);
            return null;
        }));
    }
}
