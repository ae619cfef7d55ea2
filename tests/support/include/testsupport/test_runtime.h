// The Java runtime the VM tests start: the build's JDK, or the one XPLUG_TEST_RUNTIME names, so that one
// build runs its VM tests on every runtime a machine has (scripts/test-runtimes).
#ifndef XPLUG_TESTS_SUPPORT_TEST_RUNTIME_H
#define XPLUG_TESTS_SUPPORT_TEST_RUNTIME_H

#include <optional>
#include <string>
#include <vector>

namespace xplug::testing {

// The runtime folder (JAVA_HOME) of the tests' VM.
std::string testJavaHome();
// Its runtime library.
std::string testJvmLibrary();

// The feature release of the runtime in `javaHome` from its release file (JAVA_VERSION="25.0.3" is 25,
// "1.8.0_392" is 8); none without a readable one.
std::optional<int> runtimeRelease(const std::string& javaHome);

// A runtime of release `minimum` or later for this machine: the tests' own when it is one, else the
// newest under /usr/lib/jvm (or XPLUG_JVM_FOLDER) whose release file says so and names the architecture
// of the tests' own, and whose library is there. None when there is none.
std::optional<std::string> runtimeOfRelease(int minimum);

// The lines of `text` that are a Java runtime's warning ("WARNING: ..." of the class library, "... VM
// warning: ..." of the VM), which no VM test may see on the console or in the plug-in's log on any
// runtime: a current runtime warns about what a later one refuses.
std::vector<std::string> runtimeWarnings(const std::string& text);

}  // namespace xplug::testing

#endif  // XPLUG_TESTS_SUPPORT_TEST_RUNTIME_H
