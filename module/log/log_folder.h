// The folder the log folder ("KvtPlugin Logs") is made in, chosen by the host's conventions: on Windows
// the user's documents folder from the registry, else FileMaker Server's log folder; on Linux FileMaker
// Server's log folder, else the user's documents folder. Each build links one of
// log_folder_windows.cpp and log_folder_linux.cpp.
#ifndef XPLUG_LOG_LOG_FOLDER_H
#define XPLUG_LOG_LOG_FOLDER_H

#include <string>

namespace xplug {

// serverLogFolder gives FileMaker Server's log folder, empty when there is no server on this machine.
// Empty when there is no folder at all.
std::u16string logParentFolder(std::u16string (*serverLogFolder)());

}  // namespace xplug

#endif  // XPLUG_LOG_LOG_FOLDER_H
