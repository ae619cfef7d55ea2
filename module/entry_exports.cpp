// The loadable module is xplug_core linked whole; this unit gives the module target a source of its own
// and the image's attached-jar record. Every export (FMExternCallProc and the JNI natives) is defined in
// xplug_core.
#include "archive/attached_jar_record.h"

// Where this image reads its jar, for xplug-pack. Nothing in the module reads it; the link keeps it as a
// root of its section collection (xplug_add_module), and it is neither exported nor named in a stripped
// image.
extern "C" [[gnu::used]] const char xplugAttachedJarRecord[] =
    XPLUG_ATTACHED_JAR_RECORD(XPLUG_ATTACHED_JAR_OFFSET);
