# The writer's kit: `cmake --install build --prefix P` lays out in P what a plug-in writer needs, in the
# layout of build/out, and the package that a plug-in's own CMakeLists.txt finds with find_package(xplug):
#
#   bin/fmsim, bin/xplug-jar, bin/xplug-pack     the simulated host and the tools
#   lib/xplug/<target>/xplug.so                  the bare module image of this build's target (e.g.
#                                                linux-x86_64), without a jar; scripts/kit adds those of
#                                                the other targets: windows-x86_64/xplug.fmx64,
#                                                windows-i686/xplug.fmx, linux-arm64/xplug.so
#   lib/libFMWrapper.so, lib/libsimdesktop.so    the simulated host's libraries the programs link against
#   lib/libxplug_testkit.so                      the test kit's native library
#   java/xplug-bridge.jar, java/xplug-testkit.jar
#                                                each with its -sources.jar and -javadoc.jar
#   plugins/XPlugExample.fmx                     the example plug-in, fmsim's default
#   lib/cmake/xplug/                             xplugConfig.cmake, its version file, the imported targets
#                                                and XplugPlugin.cmake, the functions of this build
#
# The kit is relocatable: the programs find the libraries through $ORIGIN, fmsim its example relative to
# itself, xplug-pack the module images, and the package its files relative to its own folder. The module
# image keeps FileMaker's run path only (cmake/XplugLinuxModule.cmake): fmsim has loaded libFMWrapper.so
# before it loads a module.
include(CMakePackageConfigHelpers)

# The names a plug-in's build uses, the same in this build as in the package.
add_executable(xplug::fmsim ALIAS fmsim)
add_executable(xplug::xplug-jar ALIAS xplug-jar)
add_executable(xplug::xplug-pack ALIAS xplug-pack)

set(XPLUG_INSTALL_BINDIR bin)
set(XPLUG_INSTALL_LIBDIR lib)
set(XPLUG_INSTALL_JAVADIR java)
set(XPLUG_INSTALL_PLUGINDIR plugins)
set(XPLUG_INSTALL_CMAKEDIR lib/cmake/xplug)
set(XPLUG_INSTALL_IMAGESDIR lib/xplug)
# The targets a full kit holds, as tools/pack_module.cpp lists them.
set(XPLUG_KIT_TARGETS windows-x86_64 windows-i686 linux-x86_64 linux-arm64)

set_target_properties(fmsim xplug-jar xplug-pack PROPERTIES INSTALL_RPATH "$ORIGIN/../${XPLUG_INSTALL_LIBDIR}")
set_target_properties(fmxsim simdesktop xplug_testkit PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS fmsim xplug-jar xplug-pack EXPORT xplugTargets RUNTIME DESTINATION ${XPLUG_INSTALL_BINDIR})
install(TARGETS xplug EXPORT xplugTargets LIBRARY DESTINATION ${XPLUG_INSTALL_IMAGESDIR}/${XPLUG_TARGET_NAME})
install(TARGETS fmxsim simdesktop xplug_testkit LIBRARY DESTINATION ${XPLUG_INSTALL_LIBDIR})
set(_java_jars)
foreach(jar ${XPLUG_BRIDGE_JAR} ${XPLUG_TESTKIT_JAR})
  string(REGEX REPLACE "\\.jar$" "" stem ${jar})
  list(APPEND _java_jars ${jar} ${stem}-sources.jar ${stem}-javadoc.jar)
endforeach()
install(FILES ${_java_jars} DESTINATION ${XPLUG_INSTALL_JAVADIR})
# The example is packed again onto the installed image, so that the kit's example carries the kit's image.
# Then the install says which targets' images the kit lacks: this build makes its own target's only.
install(CODE "
  set(kit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${kit}/${XPLUG_INSTALL_PLUGINDIR}\")
  message(STATUS \"Packing: \${kit}/${XPLUG_INSTALL_PLUGINDIR}/XPlugExample.fmx\")
  execute_process(COMMAND \"\${kit}/${XPLUG_INSTALL_BINDIR}/xplug-pack\"
                          \"\${kit}/${XPLUG_INSTALL_IMAGESDIR}/${XPLUG_TARGET_NAME}/$<TARGET_FILE_NAME:xplug>\"
                          [[${XPLUG_EXAMPLE_JAR}]] \"\${kit}/${XPLUG_INSTALL_PLUGINDIR}/XPlugExample.fmx\"
                  RESULT_VARIABLE packed)
  if(NOT packed EQUAL 0)
    message(FATAL_ERROR \"Packing the example plug-in onto the installed module image failed (\${packed})\")
  endif()
  set(missing)
  foreach(target ${XPLUG_KIT_TARGETS})
    file(GLOB images \"\${kit}/${XPLUG_INSTALL_IMAGESDIR}/\${target}/xplug.*\")
    if(NOT images)
      list(APPEND missing \${target})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing \", \" missing)
    message(STATUS \"The kit has no module image for \${missing}: plug-ins packed with it miss those \"
                   \"targets; scripts/kit makes a kit with every target\")
  endif()")

install(EXPORT xplugTargets NAMESPACE xplug:: DESTINATION ${XPLUG_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/xplugConfig.cmake.in ${CMAKE_BINARY_DIR}/package/xplugConfig.cmake
  INSTALL_DESTINATION ${XPLUG_INSTALL_CMAKEDIR}
  PATH_VARS XPLUG_INSTALL_LIBDIR XPLUG_INSTALL_JAVADIR XPLUG_INSTALL_PLUGINDIR XPLUG_INSTALL_IMAGESDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/xplugConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/xplugConfig.cmake ${CMAKE_BINARY_DIR}/package/xplugConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/XplugPlugin.cmake
        DESTINATION ${XPLUG_INSTALL_CMAKEDIR})
