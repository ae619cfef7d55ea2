package com.kelvo.xplug.jartest;

import com.kelvo.xplug.XFunction;

/** Functions a plug-in class inherits: one shares its subclass's name, one is overridden. */
public class BaseFunctions {
    @XFunction(name = "Jar_Shared")
    public String base() {
        return "base";
    }

    @XFunction(name = "Jar_Overridden")
    public String overridden() {
        return "base";
    }
}
