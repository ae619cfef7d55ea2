// Test access to the Linux discovery's fixed folders: the tests point them at fixture folders instead of
// the machine's /usr/lib/jvm and /etc/opt.
#ifndef XPLUG_JVM_DISCOVERY_TESTING_H
#define XPLUG_JVM_DISCOVERY_TESTING_H

#include <string>

namespace xplug {

struct LinuxSystemFolders {
  std::string defaultJava;   // /usr/lib/jvm/default-java
  std::string jvmFolder;     // /usr/lib/jvm
  std::string markerFolder;  // /etc/opt/Kvantrel/, with its trailing separator
};

// Replaces the folders until restoreLinuxSystemFolders().
void setLinuxSystemFolders(const LinuxSystemFolders& folders);
void restoreLinuxSystemFolders();

}  // namespace xplug

#endif  // XPLUG_JVM_DISCOVERY_TESTING_H
