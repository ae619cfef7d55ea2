package com.kelvo.xplug.types;

import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.util.Collections;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * Ownership of the FileMaker values made outside any function call: on a thread of the plug-in's own
 * while FileMaker is not calling the plug-in on it, or during start-up, preferences and shutdown.
 *
 * <p>A value made inside a call belongs to that call and is deleted when the call returns. A value made
 * outside any call belongs to its Java object ({@link FMText}, {@link FMData}, {@link FMBinary},
 * {@link FMCharacterStyle}): it lives until that object is closed or the garbage collector finds it
 * unreachable, and FileMaker deletes it afterwards, at the next call's or idle call's end, when a value
 * is next made outside a call, or at shutdown. At most {@value #LIMIT} such values are alive at once;
 * at the limit, making one more first asks the collector to give back the unreachable ones, waits up to
 * about a second for them, and then fails with an {@link OutOfMemoryError}: close the values you make
 * outside a call.
 *
 * <p>The module calls this class's methods; a plug-in uses {@code close()} of the value types.
 */
public final class OutsideCallValues {
    /** The most values made outside calls that may be alive at once (the module's limit). */
    public static final int LIMIT = 10000;

    private static final ReferenceQueue<Owner> UNREACHABLE = new ReferenceQueue<Owner>();
    // The phantom references must stay reachable themselves until they are enqueued.
    private static final Set<Release> WATCHED =
            Collections.newSetFromMap(new ConcurrentHashMap<Release, Boolean>());
    // An owner the module made for a value whose Java object the calling code makes next.
    private static final ThreadLocal<Owner> HANDED_OVER = new ThreadLocal<Owner>();

    private OutsideCallValues() {
    }

    /** Gives back the values whose Java objects the garbage collector found unreachable. Any thread. */
    public static void releaseUnreachable() {
        Reference<? extends Owner> reference;
        while ((reference = UNREACHABLE.poll()) != null) {
            ((Release) reference).run();
        }
    }

    // Called by the module right after it made a value outside any call: `value` is the Java object
    // that holds it, or null when that object does not exist yet (then the code that makes it takes the
    // owner with take()).
    static void adopt(Object value, long id, long handle) {
        releaseUnreachable();
        Owner owner = new Owner(id, handle);
        if (value instanceof FMText) {
            ((FMText) value).owner = owner;
        } else if (value instanceof FMData) {
            ((FMData) value).owner = owner;
        } else if (value instanceof FMBinary) {
            ((FMBinary) value).owner = owner;
        } else if (value instanceof FMCharacterStyle) {
            ((FMCharacterStyle) value).owner = owner;
        } else {
            HANDED_OVER.set(owner);
        }
    }

    // The owner the module handed over on this thread for `handle`, or null (the value is a call's).
    static Owner take(long handle) {
        Owner owner = HANDED_OVER.get();
        if (owner == null || owner.handle != handle) {
            return null;
        }
        HANDED_OVER.remove();
        return owner;
    }

    // Called by the module when LIMIT values made outside calls are alive: true once there is room.
    static boolean makeRoom() {
        releaseUnreachable();
        if (_roomForMore()) {
            return true;
        }
        System.gc();
        long pause = 1;
        for (int attempt = 0; attempt < 10; attempt++) {
            releaseUnreachable();
            if (_roomForMore()) {
                return true;
            }
            try {
                Thread.sleep(pause);
            } catch (InterruptedException interrupted) {
                Thread.currentThread().interrupt();
                return false;
            }
            pause *= 2;
        }
        releaseUnreachable();
        return _roomForMore();
    }

    // Keeps `owner` reachable up to this point, so that the collector cannot give its value back while
    // a native that was handed only the value's handle still uses it.
    static void keepAlive(Owner owner) {
        if (owner != null) {
            owner.touch();
        }
    }

    /** The owner of one value made outside any call; its Java object and the views of it hold it. */
    static final class Owner {
        final long handle;
        private final Release release;
        private volatile boolean touched;

        Owner(long id, long handle) {
            this.handle = handle;
            this.release = new Release(this, id);
            WATCHED.add(release);
        }

        /** Gives the value back to FileMaker for deletion; later calls do nothing. */
        void close() {
            release.run();
        }

        boolean isClosed() {
            return release.isDone();
        }

        void touch() {
            touched = true;
        }
    }

    // Gives one value back, once, whether its owner was closed or found unreachable; it must not refer
    // to the owner, or the owner would never become unreachable.
    private static final class Release extends PhantomReference<Owner> {
        private final long id;
        private final AtomicBoolean done = new AtomicBoolean();

        Release(Owner owner, long id) {
            super(owner, UNREACHABLE);
            this.id = id;
        }

        void run() {
            if (done.compareAndSet(false, true)) {
                WATCHED.remove(this);
                clear();
                _release(id);
            }
        }

        boolean isDone() {
            return done.get();
        }
    }

    private static native void _release(long id);
    private static native boolean _roomForMore();
}
