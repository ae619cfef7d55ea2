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
# xplug_pack_module(NAME <target> JAR <jar> PLUGIN_NAME <name> OUTPUT_DIR <folder> [DEPENDS <targets...>])
#   Packs JAR onto the module image of every target the kit holds (lib/xplug/<target>/ of the package;
#   this build's own target in xplug's build), each at the offset its image records, into one folder per
#   target with the name FileMaker loads: OUTPUT_DIR/windows-x86_64/<name>.fmx64,
#   OUTPUT_DIR/windows-i686/<name>.fmx, OUTPUT_DIR/linux-x86_64/<name>.fmx, OUTPUT_DIR/linux-arm64/<name>.fmx.
#   fmsim runs the file of the target XPLUG_FMSIM_TARGET.
# xplug_pack_module(NAME <target> JAR <jar> OUTPUT <file> [MODULE <module target or image file>]
#                   [DEPENDS <targets...>])
#   Writes OUTPUT as one module image padded to its attached-jar offset followed by JAR. MODULE defaults
#   to xplug::module, the module image of this build or of the package.
#   In both forms JAR is a file or the target of xplug_add_plugin_jar() that writes it, and <target> is
#   built by default.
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
# emulator runs its programs (the 32-bit Linux build, XPLUG_EMULATOR_RUNS_TOOLS) runs its own through it:
# CMake puts the emulator before a command that names an executable target.
if(XPLUG_FROM_PACKAGE)
  # The installed tools, which run on the machine that builds the plug-in.
  set(XPLUG_JAR_COMMAND $<TARGET_FILE:xplug::xplug-jar>)
  set(XPLUG_PACK_COMMAND $<TARGET_FILE:xplug::xplug-pack>)
  set(XPLUG_JAR_DEPENDS xplug::xplug-jar)
  set(XPLUG_PACK_DEPENDS xplug::xplug-pack)
elseif(XPLUG_EMULATOR_RUNS_TOOLS)
  set(XPLUG_JAR_COMMAND xplug-jar)
  set(XPLUG_PACK_COMMAND xplug-pack)
  set(XPLUG_JAR_DEPENDS xplug-jar)
  set(XPLUG_PACK_DEPENDS xplug-pack)
elseif(CMAKE_CROSSCOMPILING)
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
  set_target_properties(${P_NAME} PROPERTIES XPLUG_JAR_FILE ${P_OUTPUT})
  if(P_DEPENDS)
    add_dependencies(${P_NAME} ${P_DEPENDS})
  endif()
endfunction()

# The bare module image's file name in a kit's target folder and the extension FileMaker loads there.
# xplug-pack --all keeps the same table (tools/pack_module.cpp).
function(_xplug_target_files target image_var extension_var)
  if(target STREQUAL "windows-x86_64")
    set(${image_var} xplug.fmx64 PARENT_SCOPE)
    set(${extension_var} .fmx64 PARENT_SCOPE)
  elseif(target MATCHES "^windows-")
    set(${image_var} xplug.fmx PARENT_SCOPE)
    set(${extension_var} .fmx PARENT_SCOPE)
  else()
    set(${image_var} xplug.so PARENT_SCOPE)
    set(${extension_var} .fmx PARENT_SCOPE)
  endif()
endfunction()

# The jar of JAR: a file, or the target of xplug_add_plugin_jar() that writes one (its XPLUG_JAR_FILE).
macro(_xplug_resolve_jar)
  set(jar_depends ${P_JAR})
  if(TARGET ${P_JAR})
    get_target_property(jar_file ${P_JAR} XPLUG_JAR_FILE)
    if(NOT jar_file)
      message(FATAL_ERROR "xplug_pack_module: JAR ${P_JAR} is a target that writes no plug-in jar; give the "
                          "jar's file or the target of xplug_add_plugin_jar()")
    endif()
    set(P_JAR ${jar_file})
    list(APPEND jar_depends ${jar_file})
  endif()
endmacro()

function(xplug_pack_module)
  cmake_parse_arguments(P "" "NAME;MODULE;JAR;OUTPUT;OUTPUT_DIR;PLUGIN_NAME" "DEPENDS" ${ARGN})
  if(DEFINED P_OUTPUT_DIR)
    _xplug_check_arguments(xplug_pack_module NAME JAR PLUGIN_NAME OUTPUT_DIR)
    if(DEFINED P_OUTPUT OR DEFINED P_MODULE)
      message(FATAL_ERROR "xplug_pack_module: OUTPUT_DIR packs every target's image; OUTPUT and MODULE go "
                          "with the form that packs one")
    endif()
    _xplug_resolve_jar()
    # The images: every target folder of the kit, or this build's own module.
    set(targets)
    if(XPLUG_FROM_PACKAGE)
      set(targets ${XPLUG_TARGETS})
      foreach(target IN LISTS targets)
        _xplug_target_files(${target} image extension)
        set(image_${target} ${XPLUG_MODULE_IMAGES_DIR}/${target}/${image})
      endforeach()
    else()
      set(targets ${XPLUG_TARGET_NAME})
      set(image_${XPLUG_TARGET_NAME} $<TARGET_FILE:xplug>)
    endif()
    if(NOT targets)
      message(FATAL_ERROR "xplug_pack_module: the kit holds no module image (lib/xplug/<target>/)")
    endif()
    set(outputs)
    foreach(target IN LISTS targets)
      _xplug_target_files(${target} image extension)
      set(output ${P_OUTPUT_DIR}/${target}/${P_PLUGIN_NAME}${extension})
      set(image_depends ${image_${target}})
      if(NOT XPLUG_FROM_PACKAGE)
        set(image_depends xplug)
      endif()
      add_custom_command(OUTPUT ${output}
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${P_OUTPUT_DIR}/${target}
                         COMMAND ${XPLUG_PACK_COMMAND} ${image_${target}} ${P_JAR} ${output}
                         DEPENDS ${image_depends} ${jar_depends} ${XPLUG_PACK_DEPENDS} ${P_DEPENDS}
                         COMMENT "Packing ${output}"
                         VERBATIM)
      list(APPEND outputs ${output})
    endforeach()
  else()
    if(NOT DEFINED P_MODULE)
      set(P_MODULE xplug::module)
    endif()
    _xplug_check_arguments(xplug_pack_module NAME JAR OUTPUT)
    if(DEFINED P_PLUGIN_NAME)
      message(FATAL_ERROR "xplug_pack_module: PLUGIN_NAME goes with OUTPUT_DIR")
    endif()
    _xplug_resolve_jar()
    # A module target or an image file; either records its own offset, which xplug-pack reads.
    if(TARGET ${P_MODULE})
      set(image $<TARGET_FILE:${P_MODULE}>)
    else()
      get_filename_component(image ${P_MODULE} ABSOLUTE)
    endif()
    get_filename_component(output_dir ${P_OUTPUT} DIRECTORY)
    add_custom_command(OUTPUT ${P_OUTPUT}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
                       COMMAND ${XPLUG_PACK_COMMAND} ${image} ${P_JAR} ${P_OUTPUT}
                       DEPENDS ${P_MODULE} ${jar_depends} ${XPLUG_PACK_DEPENDS} ${P_DEPENDS}
                       COMMENT "Packing ${P_OUTPUT}"
                       VERBATIM)
    set(outputs ${P_OUTPUT})
  endif()
  add_custom_target(${P_NAME} ALL DEPENDS ${outputs})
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
