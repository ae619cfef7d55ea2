package com.kelvo.xplug;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Iterator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLongFieldUpdater;

/**
 * Finds function calls that do not return. FileMaker waits for every call; one that never returns
 * hangs FileMaker, so the log has to say which function it is and where it stands. Each thread that
 * calls functions notes its running calls in a slot of its own, without a lock, an allocation or a
 * clock; one daemon thread, {@value #THREAD_NAME}, started with the first slot, looks at the slots
 * every tenth of the report time and logs a call running longer than {@value #FIRST_REPORT_PROPERTY}
 * (30 s by default) with its thread's stack, again every {@value #REPEAT_PROPERTY} (5 minutes) while it
 * runs, and once more when it returns. Calls enter and leave on their own threads.
 */
final class CallWatch {
    /** System property: milliseconds a call runs before its first report. */
    static final String FIRST_REPORT_PROPERTY = "xplug.longCallMillis";
    /** System property: milliseconds between the reports of a call that still runs. */
    static final String REPEAT_PROPERTY = "xplug.longCallRepeatMillis";
    static final long DEFAULT_FIRST_REPORT_MILLIS = 30000;
    static final long DEFAULT_REPEAT_MILLIS = 300000;
    static final String THREAD_NAME = "xplug-call-watch";

    private final PluginBridge bridge;
    private final ThreadLocal<Slot> slots = new ThreadLocal<Slot>();
    // Every thread's slot, for the watch; guarded by itself, as is the watching thread.
    private final List<Slot> all = new ArrayList<Slot>();
    private Thread watcher;

    /**
     * Room before a slot's call fields. Each calling thread writes its slot on every call, and the
     * collector may move slots next to each other or to objects every call reads (the function
     * registry, say); sharing a cache line with them would make the processors take that line from one
     * another on every call. Fields are laid out superclass first, so these 64 bytes (and the int that
     * fills the room after the object's header) come before the call fields of {@link SlotCalls}.
     */
    abstract static class SlotRoomBefore {
        int room;
        long room1, room2, room3, room4, room5, room6, room7, room8;
    }

    /** A slot's call fields, between room before and after. Written by the slot's thread on every call. */
    abstract static class SlotCalls extends SlotRoomBefore {
        static final AtomicLongFieldUpdater<SlotCalls> CHANGES =
                AtomicLongFieldUpdater.newUpdater(SlotCalls.class, "changes");

        // Counted up after each call's entry and exit, once the fields below are written: the watch reads
        // them between two reads of an unchanged count. An ordered write, as cheap as a plain one.
        volatile long changes;
        // Calls running, outermost first: a function that evaluates a calculation may be called again.
        int depth;
        // The outermost call's function, in the slot itself; the calls it makes, in arrays made for the
        // first of them (a call that calls another is rare).
        short outermostId;
        FunctionRegistry outermostRegistry;
        short[] innerIds;
        FunctionRegistry[] innerRegistries;
        // The count at the outermost call's entry: tells that call from the next.
        long outermostCall;
    }

    /** Room after a slot's call fields: 64 bytes that no other object's fields can take. */
    abstract static class SlotRoomAfter extends SlotCalls {
        long after1, after2, after3, after4, after5, after6, after7, after8;
    }

    /** The calls running on one thread. Written by that thread only; the watch reads it. */
    static final class Slot extends SlotRoomAfter {
        final Thread thread;

        // The watch's own: the outermost call it last saw, since when, and its reports.
        private long seenCall;
        private long seenSince;
        private String seenName;
        private boolean reported;
        private long nextReport;

        Slot(Thread thread) {
            this.thread = thread;
        }

        /** Ends the latest call that entered on this thread. */
        void leave() {
            depth--;
            CHANGES.lazySet(this, changes + 1);
        }

        private void enter(FunctionRegistry registry, short id) {
            int at = depth;
            long count = changes + 1;
            if (at == 0) {
                outermostId = id;
                outermostRegistry = registry;
                outermostCall = count;
            } else {
                int inner = at - 1;
                if (innerIds == null) {
                    innerIds = new short[4];
                    innerRegistries = new FunctionRegistry[4];
                } else if (inner == innerIds.length) {
                    innerIds = Arrays.copyOf(innerIds, inner * 2);
                    innerRegistries = Arrays.copyOf(innerRegistries, inner * 2);
                }
                innerIds[inner] = id;
                innerRegistries[inner] = registry;
            }
            depth = at + 1;
            CHANGES.lazySet(this, count);
        }

        // The name of the function of the call at `at` (0: the outermost) while it runs.
        private String nameAt(int at) {
            return at == 0 ? outermostRegistry.nameOf(outermostId)
                           : innerRegistries[at - 1].nameOf(innerIds[at - 1]);
        }
    }

    CallWatch(PluginBridge bridge) {
        this.bridge = bridge;
    }

    /** Notes a call of the function on the calling thread; the caller ends it with {@link Slot#leave}. */
    Slot enter(FunctionRegistry registry, short id) {
        Slot slot = slots.get();
        if (slot == null) {
            slot = newSlot();
        }
        slot.enter(registry, id);
        return slot;
    }

    private Slot newSlot() {
        Slot slot = new Slot(Thread.currentThread());
        slots.set(slot);
        synchronized (all) {
            all.add(slot);
            if (watcher == null) {
                startWatching();
            }
        }
        return slot;
    }

    private void startWatching() {
        long first = millisProperty(FIRST_REPORT_PROPERTY, DEFAULT_FIRST_REPORT_MILLIS);
        long repeat = millisProperty(REPEAT_PROPERTY, DEFAULT_REPEAT_MILLIS);
        Thread thread = new Thread(new Watching(this, first, repeat), THREAD_NAME);
        // It must never keep the VM, and with it FileMaker, from ending.
        thread.setDaemon(true);
        try {
            thread.start();
            watcher = thread;
        } catch (Throwable failure) {
            // Calls go on unwatched; the next thread's first call tries again.
            bridge.log("Could not start the thread that reports long function calls", failure);
        }
    }

    private static long millisProperty(String name, long fallback) {
        Long value = Long.getLong(name);
        return value == null || value <= 0 ? fallback : value;
    }

    private static final class Watching implements Runnable {
        private final CallWatch watch;
        private final long firstNanos;
        private final long repeatNanos;
        private final long tickMillis;

        Watching(CallWatch watch, long firstMillis, long repeatMillis) {
            this.watch = watch;
            this.firstNanos = TimeUnit.MILLISECONDS.toNanos(firstMillis);
            this.repeatNanos = TimeUnit.MILLISECONDS.toNanos(repeatMillis);
            this.tickMillis = Math.max(1, Math.min(firstMillis, repeatMillis) / 10);
        }

        @Override
        public void run() {
            List<Slot> snapshot = new ArrayList<Slot>();
            while (true) {
                try {
                    Thread.sleep(tickMillis);
                } catch (InterruptedException stopped) {
                    return;
                }
                snapshot.clear();
                synchronized (watch.all) {
                    for (Iterator<Slot> slots = watch.all.iterator(); slots.hasNext(); ) {
                        Slot slot = slots.next();
                        if (slot.thread.isAlive()) {
                            snapshot.add(slot);
                        } else {
                            slots.remove();
                        }
                    }
                }
                for (Slot slot : snapshot) {
                    try {
                        look(slot, System.nanoTime());
                    } catch (Throwable failure) {
                        // Out of memory for a stack, say: the next look tries again.
                    }
                }
            }
        }

        private void look(Slot slot, long now) {
            long changes = slot.changes;
            int depth = slot.depth;
            long call = depth > 0 ? slot.outermostCall : 0;
            if (slot.changes != changes) {
                return;  // moved on while read; the next look sees it settled
            }
            if (call != slot.seenCall) {
                if (slot.reported) {
                    watch.bridge.log("The function " + slot.seenName + " returned after running for more than "
                                     + seconds(now - slot.seenSince) + " s on the thread \"" + slot.thread.getName()
                                     + "\"");
                    slot.reported = false;
                }
                slot.seenCall = call;
                slot.seenSince = now;
                slot.seenName = null;
                return;
            }
            if (call == 0 || now - (slot.reported ? slot.nextReport : slot.seenSince + firstNanos) < 0) {
                return;
            }
            String outermost = slot.nameAt(0);
            String innermost = slot.nameAt(depth - 1);
            StackTraceElement[] frames = slot.thread.getStackTrace();
            if (slot.changes != changes) {
                return;
            }
            slot.seenName = outermost;
            String name = depth > 1 ? outermost + " (in its call of " + innermost + ")" : outermost;
            watch.bridge.log("The function " + name + " has been running for more than " + seconds(now - slot.seenSince)
                             + " s on the thread \"" + slot.thread.getName() + "\"; FileMaker waits for it",
                             new ThreadStack(slot.thread, frames));
            slot.reported = true;
            slot.nextReport = now + repeatNanos;
        }

        private static long seconds(long nanos) {
            return TimeUnit.NANOSECONDS.toSeconds(nanos);
        }
    }

    /** A thread's stack, printed in the log as an exception's would be. */
    private static final class ThreadStack extends Throwable {
        private static final long serialVersionUID = 1L;

        ThreadStack(Thread thread, StackTraceElement[] frames) {
            super("The stack of the thread \"" + thread.getName() + "\" (" + thread.getState() + ")", null, false,
                  true);
            setStackTrace(frames);
        }

        @Override
        public synchronized Throwable fillInStackTrace() {
            return this;  // the frames are the watched thread's, set above
        }

        @Override
        public String toString() {
            return getMessage();
        }
    }
}
