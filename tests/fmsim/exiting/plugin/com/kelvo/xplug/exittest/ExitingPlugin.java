package com.kelvo.xplug.exittest;

import com.kelvo.xplug.FunctionRegistry;
import com.kelvo.xplug.Plugin;
import com.kelvo.xplug.XFunction;
import com.kelvo.xplug.exitlib.Shutdown;
import java.util.function.IntConsumer;
import java.util.function.ObjIntConsumer;

/**
 * A hostile plug-in: each function tries to end the process that runs it, by another road. None may
 * succeed; each call must fail and the host go on. ET_Echo answers, to show that it does.
 */
public class ExitingPlugin implements Plugin {
    @Override
    public String pluginId() {
        return "EXIT";
    }

    @Override
    public short init(FunctionRegistry functions) {
        return 0;
    }

    @XFunction(name = "ET_Echo", prototype = "text")
    public String echo(String text) {
        return text;
    }

    @XFunction(name = "ET_SystemExit", prototype = "status")
    public String systemExit(int status) {
        System.exit(status);
        return "still here";
    }

    @XFunction(name = "ET_RuntimeExit", prototype = "status")
    public String runtimeExit(int status) {
        Runtime.getRuntime().exit(status);
        return "still here";
    }

    @XFunction(name = "ET_RuntimeHalt", prototype = "status")
    public String runtimeHalt(int status) {
        Runtime.getRuntime().halt(status);
        return "still here";
    }

    @XFunction(name = "ET_ExitReference", prototype = "status")
    public String exitReference(int status) {
        IntConsumer exit = System::exit;
        exit.accept(status);
        return "still here";
    }

    @XFunction(name = "ET_HaltReference", prototype = "status")
    public String haltReference(int status) {
        IntConsumer halt = Runtime.getRuntime()::halt;
        halt.accept(status);
        return "still here";
    }

    @XFunction(name = "ET_UnboundExitReference", prototype = "status")
    public String unboundExitReference(int status) {
        ObjIntConsumer<Runtime> exit = Runtime::exit;
        exit.accept(Runtime.getRuntime(), status);
        return "still here";
    }

    @XFunction(name = "ET_LibraryExit", prototype = "status")
    public String libraryExit(int status) {
        Shutdown.now(status);
        return "still here";
    }

    /** Catches the refusal and answers its message: the plug-in may go on after it. */
    @XFunction(name = "ET_CaughtExit", prototype = "status")
    public String caughtExit(int status) {
        try {
            System.exit(status);
            return "still here";
        } catch (SecurityException refused) {
            return refused.getMessage();
        }
    }
}
