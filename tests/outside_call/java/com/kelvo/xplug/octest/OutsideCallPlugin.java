package com.kelvo.xplug.octest;

import com.kelvo.xplug.Plugin;
import com.kelvo.xplug.XFunction;
import com.kelvo.xplug.types.FMBinary;
import com.kelvo.xplug.types.FMCharacterStyle;
import com.kelvo.xplug.types.FMData;
import com.kelvo.xplug.types.FMText;
import com.kelvo.xplug.types.QuadChar;
import java.util.ArrayList;
import java.util.List;

/**
 * A plug-in whose own threads make FileMaker values while no call of FileMaker runs on them: a worker
 * that makes, checks and closes values round after round (and drops some without closing them), a
 * value kept by one thread and read by another later, and a thread that hoards values past the limit.
 */
public class OutsideCallPlugin implements Plugin {
    private static final QuadChar FILE = new QuadChar("FILE");

    private Thread worker;
    private volatile String workerReport = "";
    private volatile boolean stopping;
    private FMText kept;

    @Override
    public String pluginId() {
        return "OCTS";
    }

    /**
     * Starts the worker: {@code rounds} rounds, each making a text, a data value, container data and a
     * style, checking them and closing them; every {@code dropEvery}-th round (0: none) it also makes
     * three values it never closes.
     */
    @XFunction(name = "OC_Start")
    public String start(final int rounds, final int dropEvery) {
        stopping = false;
        workerReport = "";
        worker = new Thread(new Runnable() {
            @Override
            public void run() {
                workerReport = work(rounds, dropEvery);
            }
        }, "outside-call-worker");
        worker.start();
        return "started";
    }

    /** "running" while the worker works, else "done"; makes values of its own call meanwhile. */
    @XFunction(name = "OC_State")
    public String state() {
        FMText own = FMText.create("call");
        FMData data = FMData.createEmpty();
        own.writeToData(data);
        if (!"call".equals(data.getAsString())) {
            return "wrong: " + data.getAsString();
        }
        return worker != null && worker.isAlive() ? "running" : "done";
    }

    /** Waits for the worker, with no call ending meanwhile, and returns its report. */
    @XFunction(name = "OC_Join")
    public String join() throws InterruptedException {
        worker.join();
        return workerReport;
    }

    /** Another thread makes a text and keeps it. */
    @XFunction(name = "OC_Keep")
    public String keep(final String text) throws InterruptedException {
        Thread maker = new Thread(new Runnable() {
            @Override
            public void run() {
                kept = FMText.create(text);
            }
        }, "outside-call-keeper");
        maker.start();
        maker.join();
        return kept != null ? "kept" : "nothing";
    }

    /** Yet another thread reads the kept text and closes it. */
    @XFunction(name = "OC_ReadKept")
    public String readKept() throws InterruptedException {
        final String[] read = new String[1];
        Thread reader = new Thread(new Runnable() {
            @Override
            public void run() {
                try {
                    read[0] = kept.getAsString();
                    kept.close();
                    kept.close();
                } catch (Throwable failure) {
                    read[0] = failure.toString();
                }
            }
        }, "outside-call-reader");
        reader.start();
        reader.join();
        return read[0];
    }

    /** A thread makes {@code count} texts and keeps them all open; returns how far it got and why. */
    @XFunction(name = "OC_Hoard")
    public String hoard(final int count) throws InterruptedException {
        final String[] report = new String[1];
        Thread hoarder = new Thread(new Runnable() {
            @Override
            public void run() {
                List<FMText> held = new ArrayList<FMText>();
                String outcome = "all";
                try {
                    for (int i = 0; i < count; i++) {
                        held.add(FMText.create("held"));
                    }
                } catch (Throwable failure) {
                    outcome = failure.toString();
                }
                int made = held.size();
                for (FMText text : held) {
                    text.close();
                }
                // With the others closed, there is room again.
                try (FMText again = FMText.create("again")) {
                    report[0] = made + "|" + outcome + "|" + again.getAsString();
                }
            }
        }, "outside-call-hoarder");
        hoarder.start();
        hoarder.join();
        return report[0];
    }

    @Override
    public void shutdown() throws InterruptedException {
        stopping = true;
        if (worker != null) {
            worker.join();
        }
    }

    private String work(int rounds, int dropEvery) {
        int round = 0;
        try {
            for (; round < rounds && !stopping; round++) {
                String expected = "round " + round;
                try (FMText text = FMText.create(expected);
                        FMData data = FMData.createEmpty();
                        FMBinary binary = FMBinary.create();
                        FMCharacterStyle style = text.getStyle(0)) {
                    text.writeToData(data);
                    binary.addStream(FILE, new byte[] {1, 2, 3});
                    style.setFontSize(12);
                    if (!expected.equals(data.getAsString()) || !expected.equals(text.getAsString())
                            || binary.getTotalSize() != 3 || style.getFontSize() != 12) {
                        return "made " + round + "|wrong value in round " + round;
                    }
                }
                if (dropEvery > 0 && round % dropEvery == 0) {
                    FMText.create("dropped").length();
                    FMData.createEmpty().isEmpty();
                    FMBinary.create().getStreamCount();
                }
            }
            return "made " + round + "|ok";
        } catch (Throwable failure) {
            return "made " + round + "|" + failure;
        }
    }
}
