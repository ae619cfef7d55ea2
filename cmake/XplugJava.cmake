# The JDK whose jni.h the module includes and whose VM the tests and fmsim load, and the JDK whose tools
# (javac, jar, java) run during the build; they differ when the build's programs have another word size
# than the build machine (the 32-bit build). The module never links the Java runtime: it loads it at run
# time from the registry's RuntimeLib value.
if(NOT XPLUG_JAVA_HOME)
  if(DEFINED ENV{XPLUG_JAVA_HOME})
    set(_home $ENV{XPLUG_JAVA_HOME})
  elseif(EXISTS /usr/lib/jvm/java-17-openjdk-amd64/include/jni.h)
    set(_home /usr/lib/jvm/java-17-openjdk-amd64)
  else()
    find_program(_javac javac REQUIRED)
    file(REAL_PATH ${_javac} _javac_real)
    get_filename_component(_bin ${_javac_real} DIRECTORY)
    get_filename_component(_home ${_bin} DIRECTORY)
  endif()
  set(XPLUG_JAVA_HOME ${_home} CACHE PATH "JDK used to build and to run the tests")
endif()
if(NOT XPLUG_BUILD_JAVA_HOME)
  set(XPLUG_BUILD_JAVA_HOME ${XPLUG_JAVA_HOME} CACHE PATH "JDK whose tools run during the build")
endif()
set(XPLUG_JAVAC ${XPLUG_BUILD_JAVA_HOME}/bin/javac)
# The VM that runs a plug-in's JUnit tests (xplug_add_plugin_test): the one the module was built for.
set(XPLUG_JAVA ${XPLUG_JAVA_HOME}/bin/java)
set(XPLUG_JVM_LIBRARY ${XPLUG_JAVA_HOME}/lib/server/libjvm.so)
if(NOT EXISTS ${XPLUG_JAVA_HOME}/include/jni.h)
  message(FATAL_ERROR "No jni.h under ${XPLUG_JAVA_HOME}; install openjdk-17-jdk-headless (scripts/setup)")
endif()
add_library(jni_headers INTERFACE)
if(WIN32)
  # The JDK on this machine ships only the Linux jni_md.h; Windows builds take our own.
  target_include_directories(jni_headers SYSTEM INTERFACE ${XPLUG_JAVA_HOME}/include
                                                          ${CMAKE_SOURCE_DIR}/sdk/jni/win32)
else()
  target_include_directories(jni_headers SYSTEM INTERFACE ${XPLUG_JAVA_HOME}/include
                                                          ${XPLUG_JAVA_HOME}/include/linux)
endif()

# xplug_add_java_companion_jars(<target> JAR <jar> SOURCE_DIR <folder> [CLASSPATH <jars...>]
#                               [DEPENDS <targets...>])
# Writes <jar without .jar>-sources.jar (the .java files of SOURCE_DIR) and <...>-javadoc.jar (their API
# documentation) beside JAR, the companions an IDE and Maven attach to a library jar; built by default
# as <target>. The documentation is written for Java 8's API, as the classes are compiled.
function(xplug_add_java_companion_jars target)
  cmake_parse_arguments(J "" "JAR;SOURCE_DIR" "CLASSPATH;DEPENDS" ${ARGN})
  string(REGEX REPLACE "\\.jar$" "" stem ${J_JAR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${J_SOURCE_DIR}/*.java)
  set(doc ${CMAKE_CURRENT_BINARY_DIR}/${target}.javadoc)
  set(classpath_option)
  if(J_CLASSPATH)
    list(JOIN J_CLASSPATH ":" joined)
    set(classpath_option -classpath ${joined})
  endif()
  add_custom_command(
    OUTPUT ${stem}-sources.jar ${stem}-javadoc.jar
    COMMAND ${XPLUG_JAR_TOOL} cf ${stem}-sources.jar -C ${J_SOURCE_DIR} .
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${doc}
    COMMAND ${XPLUG_BUILD_JAVA_HOME}/bin/javadoc --release 8 -quiet -Xdoclint:none -encoding UTF-8
            ${classpath_option} -d ${doc} ${sources}
    COMMAND ${XPLUG_JAR_TOOL} cf ${stem}-javadoc.jar -C ${doc} .
    DEPENDS ${sources} ${J_CLASSPATH} ${J_DEPENDS}
    COMMENT "Writing the sources and Javadoc jars of ${J_JAR}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stem}-sources.jar ${stem}-javadoc.jar)
endfunction()
