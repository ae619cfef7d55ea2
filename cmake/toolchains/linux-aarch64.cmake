# The arm64 Linux build: Debian's cross compiler aarch64-linux-gnu-g++ with the arm64 builds of the
# libraries and Debian's arm64 JDK 17 (multiarch, beside the amd64 one) as the VM the module loads. Its
# programs run under qemu-aarch64, which CTest and the programs a test starts use through
# CMAKE_CROSSCOMPILING_EMULATOR. Java is compiled by the build machine's JDK, and the jar writer and
# the packer are the native build's (XPLUG_HOST_TOOLS_DIR): neither class files nor a packed module's
# jar depend on the processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and packages come from the arm64 multiarch folders only; programs (javac, jar, pkg-config)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/lib/aarch64-linux-gnu /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The loader and the C library are those of Debian's arm64 packages (libc6:arm64, which the arm64 JDK
# needs), so the emulator's root is / as for any multiarch program. The cross compiler's own copy under
# /usr/aarch64-linux-gnu is another build of the C library: the JDK's launcher hangs when started
# with it (-L /usr/aarch64-linux-gnu).
find_program(XPLUG_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${XPLUG_QEMU_AARCH64} -L /)

set(XPLUG_JAVA_HOME /usr/lib/jvm/java-17-openjdk-arm64 CACHE PATH "JDK whose VM and jni.h the build uses")
set(XPLUG_BUILD_JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH "JDK whose tools run during the build")

# The tests' VMs run interpreted, as in the 32-bit build (linux-i686.cmake): under qemu-user compiling
# costs more than it saves in tests this short, and compiled frames are where the 32-bit VM crashed.
set(XPLUG_TEST_JAVA_OPTIONS "-Xint" CACHE STRING "Java options every test's VM gets")
