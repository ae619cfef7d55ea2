// Whether a jar carries a plug-in the module can start: a manifest that names the plug-in's class. Used by
// the packer before it writes anything; single-threaded.
#ifndef XPLUG_TOOLS_PLUGIN_JAR_CHECK_H
#define XPLUG_TOOLS_PLUGIN_JAR_CHECK_H

#include <string>

namespace xplug::tools {

// Why the jar at `jarPath` carries no plug-in, in words for the person packing it; empty when it does.
std::string whyNoPlugin(const std::string& jarPath);

}  // namespace xplug::tools

#endif  // XPLUG_TOOLS_PLUGIN_JAR_CHECK_H
