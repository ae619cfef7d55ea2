package com.kelvo.xplug.jartest;

import com.kelvo.xplug.Plugin;
import com.kelvo.xplug.XFunction;

/** A plug-in class whose function names the bridge would refuse, beside some it takes. */
public class NamedPlugin extends BaseFunctions implements Plugin {
    @Override
    public String pluginId() {
        return "JART";
    }

    @XFunction(name = "JAR_SHARED")
    public String shared() {
        return "shared";
    }

    @Override
    @XFunction(name = "Jar_Overridden")
    public String overridden() {
        return "overridden";
    }

    @XFunction(name = "Upper", prototype = "text")
    public String upper(String text) {
        return text;
    }

    @XFunction(name = "Has Blank")
    public String blank() {
        return "";
    }

    @XFunction(name = "Plus+")
    public String plus() {
        return "";
    }

    @XFunction(name = "Jar_Fine", description = "fine")
    public String fine() {
        return "";
    }

    @XFunction(name = "Jar_Twice")
    public String a() {
        return "a";
    }

    @XFunction(name = "Jar_Twice")
    public String b() {
        return "b";
    }

    @XFunction(name = "Jar_Static")
    public static String statics() {
        return "";
    }
}
