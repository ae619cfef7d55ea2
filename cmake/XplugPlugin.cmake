# Functions that build a plug-in jar with its exact manifest and pack it onto a module image. The same
# file serves this repository's build (included by the top CMakeLists.txt) and a plug-in's own build
# through the installed package (included by xplugConfig.cmake, which sets XPLUG_FROM_PACKAGE and makes
# the imported targets xplug::xplug-jar, xplug::xplug-pack and xplug::module first).
#
# xplug_add_plugin_jar(NAME <target> OUTPUT <jar> PLUGIN_NAME <name> VERSION <version> HELP <help>
#                      OPTIONS <options> CLASS <pluginClassName>
#                      [SOURCES <java files...>] [CLASSPATH <jars...>] [INCLUDE_JARS <jars...>]
#                      [DEPENDS <targets...>])
#   Compiles SOURCES for Java 8 with XPLUG_JAVAC against CLASSPATH and INCLUDE_JARS, then writes OUTPUT
#   with xplug-jar: the manifest first (the six keys in the order the module's own archive has them), then
#   the compiled classes, then the entries of INCLUDE_JARS. <target> is built by default.
#
# xplug_pack_module(NAME <target> JAR <jar> OUTPUT <file> [MODULE <module target>] [DEPENDS <targets...>])
#   Writes OUTPUT as the module's image padded to its attached-jar offset followed by JAR, the file
#   FileMaker loads. MODULE defaults to xplug::module, the module image of this build or of the package;
#   the offset is the image's XPLUG_ATTACHED_JAR_OFFSET property. <target> is built by default.
#
# xplug_add_plugin_test(NAME <test> SOURCES <java files...> CLASS <test class> JAR <plug-in jar>
#                       MODULE <packed module> [CLASSPATH <jars...>] [DEPENDS <targets...>])
#   Compiles the JUnit test classes SOURCES for Java 8 against JAR (the plug-in's and the bridge's
#   classes), the test kit and CLASSPATH (JUnit 4 and hamcrest), built by default as <test>_classes, and
#   adds the CTest test <test>: JUnit's runner runs CLASS in a VM of its own with the test kit's library
#   and -Dxplug.plugin=MODULE.

# javac runs on the build machine, so the class path takes the build machine's separator.
if(CMAKE_HOST_WIN32)
  set(XPLUG_CLASS_PATH_SEPARATOR ";")
else()
  set(XPLUG_CLASS_PATH_SEPARATOR ":")
endif()

# The jar writer and the packer run during the build. A cross build cannot run its own, so it takes
# those of a native build of this repository (XPLUG_HOST_TOOLS_DIR, e.g. build/out/bin); one whose
# programs run here (the 32-bit Linux build, XPLUG_RUNS_OWN_TOOLS) runs its own: through its emulator,
# which CMake puts before a command that names an executable target, or, without one, by their files.
if(XPLUG_FROM_PACKAGE)
  # The installed tools, which run on the machine that builds the plug-in.
  set(XPLUG_JAR_COMMAND $<TARGET_FILE:xplug::xplug-jar>)
  set(XPLUG_PACK_COMMAND $<TARGET_FILE:xplug::xplug-pack>)
  set(XPLUG_JAR_DEPENDS xplug::xplug-jar)
  set(XPLUG_PACK_DEPENDS xplug::xplug-pack)
elseif(XPLUG_RUNS_OWN_TOOLS AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(XPLUG_JAR_COMMAND xplug-jar)
  set(XPLUG_PACK_COMMAND xplug-pack)
  set(XPLUG_JAR_DEPENDS xplug-jar)
  set(XPLUG_PACK_DEPENDS xplug-pack)
elseif(CMAKE_CROSSCOMPILING AND NOT XPLUG_RUNS_OWN_TOOLS)
  set(XPLUG_HOST_TOOLS_DIR "" CACHE PATH "Folder of a native build's xplug-jar and xplug-pack")
  if(NOT EXISTS "${XPLUG_HOST_TOOLS_DIR}/xplug-jar" OR NOT EXISTS "${XPLUG_HOST_TOOLS_DIR}/xplug-pack")
    message(FATAL_ERROR "A cross build needs XPLUG_HOST_TOOLS_DIR: the folder of a native build's xplug-jar "
                        "and xplug-pack (scripts/build-windows sets it)")
  endif()
  set(XPLUG_JAR_COMMAND ${XPLUG_HOST_TOOLS_DIR}/xplug-jar)
  set(XPLUG_PACK_COMMAND ${XPLUG_HOST_TOOLS_DIR}/xplug-pack)
  set(XPLUG_JAR_DEPENDS ${XPLUG_JAR_COMMAND})
  set(XPLUG_PACK_DEPENDS ${XPLUG_PACK_COMMAND})
else()
  set(XPLUG_JAR_COMMAND $<TARGET_FILE:xplug-jar>)
  set(XPLUG_PACK_COMMAND $<TARGET_FILE:xplug-pack>)
  set(XPLUG_JAR_DEPENDS xplug-jar)
  set(XPLUG_PACK_DEPENDS xplug-pack)
endif()

# Stops the configuration when a function of this file lacks a required argument (its P_<name> unset
# after cmake_parse_arguments with the prefix P) or was given one it does not know. A macro, so that it
# sees the calling function's variables.
macro(_xplug_check_arguments function)
  foreach(required ${ARGN})
    if(NOT DEFINED P_${required})
      message(FATAL_ERROR "${function}: ${required} is required")
    endif()
  endforeach()
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${function}: unexpected arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
endmacro()

function(xplug_add_plugin_jar)
  cmake_parse_arguments(P "" "NAME;OUTPUT;PLUGIN_NAME;VERSION;HELP;OPTIONS;CLASS"
                        "SOURCES;CLASSPATH;INCLUDE_JARS;DEPENDS" ${ARGN})
  _xplug_check_arguments(xplug_add_plugin_jar NAME OUTPUT PLUGIN_NAME VERSION HELP OPTIONS CLASS)

  set(classes ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.classes)
  get_filename_component(output_dir ${P_OUTPUT} DIRECTORY)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir})
  set(jar_inputs)
  if(P_SOURCES)
    set(compile_path ${P_CLASSPATH} ${P_INCLUDE_JARS})
    set(classpath_option)
    if(compile_path)
      list(JOIN compile_path "${XPLUG_CLASS_PATH_SEPARATOR}" joined)
      set(classpath_option -classpath ${joined})
    endif()
    # The folder is emptied first so that classes of deleted sources do not linger in the jar.
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
         COMMAND ${CMAKE_COMMAND} -E make_directory ${classes}
         COMMAND ${XPLUG_JAVAC} --release 8 -Xlint:-options -encoding UTF-8 ${classpath_option} -d ${classes}
                 ${P_SOURCES})
    list(APPEND jar_inputs --dir ${classes})
  endif()
  foreach(jar IN LISTS P_INCLUDE_JARS)
    list(APPEND jar_inputs --jar ${jar})
  endforeach()
  list(APPEND commands
       COMMAND ${XPLUG_JAR_COMMAND} ${P_OUTPUT}
               --manifest-entry "Manifest-Version=1.0"
               --manifest-entry "plugin-help=${P_HELP}"
               --manifest-entry "pluginClassName=${P_CLASS}"
               --manifest-entry "plugin-version=${P_VERSION}"
               --manifest-entry "plugin-name=${P_PLUGIN_NAME}"
               --manifest-entry "plugin-options=${P_OPTIONS}"
               ${jar_inputs})

  add_custom_command(OUTPUT ${P_OUTPUT} ${commands}
                     DEPENDS ${P_SOURCES} ${P_CLASSPATH} ${P_INCLUDE_JARS} ${XPLUG_JAR_DEPENDS} ${P_DEPENDS}
                     COMMENT "Writing plug-in jar ${P_OUTPUT}"
                     VERBATIM)
  add_custom_target(${P_NAME} ALL DEPENDS ${P_OUTPUT})
  if(P_DEPENDS)
    add_dependencies(${P_NAME} ${P_DEPENDS})
  endif()
endfunction()

function(xplug_pack_module)
  cmake_parse_arguments(P "" "NAME;MODULE;JAR;OUTPUT" "DEPENDS" ${ARGN})
  if(NOT DEFINED P_MODULE)
    set(P_MODULE xplug::module)
  endif()
  _xplug_check_arguments(xplug_pack_module NAME JAR OUTPUT)
  get_filename_component(output_dir ${P_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${P_OUTPUT}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
                     COMMAND ${XPLUG_PACK_COMMAND} $<TARGET_FILE:${P_MODULE}> ${P_JAR} ${P_OUTPUT}
                             --offset $<TARGET_PROPERTY:${P_MODULE},XPLUG_ATTACHED_JAR_OFFSET>
                     DEPENDS ${P_MODULE} ${P_JAR} ${XPLUG_PACK_DEPENDS} ${P_DEPENDS}
                     COMMENT "Packing ${P_OUTPUT}"
                     VERBATIM)
  add_custom_target(${P_NAME} ALL DEPENDS ${P_OUTPUT})
  if(P_DEPENDS)
    add_dependencies(${P_NAME} ${P_DEPENDS})
  endif()
endfunction()

function(xplug_add_plugin_test)
  cmake_parse_arguments(P "" "NAME;CLASS;JAR;MODULE" "SOURCES;CLASSPATH;DEPENDS" ${ARGN})
  _xplug_check_arguments(xplug_add_plugin_test NAME SOURCES CLASS JAR MODULE)
  # The test kit's library lies in the package's lib folder, or in this build's.
  if(XPLUG_FROM_PACKAGE)
    set(library_dir ${XPLUG_LIBRARY_DIR})
  else()
    set(library_dir ${XPLUG_OUTPUT_DIR}/lib)
  endif()

  set(classes ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.classes)
  set(compile_path ${P_JAR} ${XPLUG_TESTKIT_JAR} ${P_CLASSPATH})
  list(JOIN compile_path "${XPLUG_CLASS_PATH_SEPARATOR}" joined_compile_path)
  add_custom_command(OUTPUT ${classes}.stamp
                     COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${classes}
                     COMMAND ${XPLUG_JAVAC} --release 8 -Xlint:-options -encoding UTF-8
                             -classpath ${joined_compile_path} -d ${classes} ${P_SOURCES}
                     COMMAND ${CMAKE_COMMAND} -E touch ${classes}.stamp
                     DEPENDS ${P_SOURCES} ${P_JAR} ${P_CLASSPATH} ${P_DEPENDS}
                     COMMENT "Compiling the JUnit tests of ${P_NAME}"
                     VERBATIM)
  add_custom_target(${P_NAME}_classes ALL DEPENDS ${classes}.stamp)
  if(P_DEPENDS)
    add_dependencies(${P_NAME}_classes ${P_DEPENDS})
  endif()

  set(run_path ${classes} ${compile_path})
  list(JOIN run_path "${XPLUG_CLASS_PATH_SEPARATOR}" joined_run_path)
  add_test(NAME ${P_NAME}
           COMMAND ${XPLUG_JAVA} -Djava.library.path=${library_dir} -Dxplug.plugin=${P_MODULE}
                   -classpath ${joined_run_path} org.junit.runner.JUnitCore ${P_CLASS})
endfunction()
