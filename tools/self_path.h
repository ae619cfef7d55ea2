// The running program's own file, so that a tool finds the kit it was installed with.
#ifndef XPLUG_TOOLS_SELF_PATH_H
#define XPLUG_TOOLS_SELF_PATH_H

#include <filesystem>

namespace xplug::tools {

// The full path of the running executable; `argv0` made absolute when the system does not tell.
std::filesystem::path ownExecutablePath(const char* argv0);

}  // namespace xplug::tools

#endif  // XPLUG_TOOLS_SELF_PATH_H
