# xplug_linux_module_link_options(<target>): how a Linux module is linked so that FileMaker Server's
# processes load it on the systems the server runs on.
#
# - It needs FileMaker's libFMWrapper.so (the simulated host's, in this build) and finds it through the
#   one run path where the server keeps its copy, XPLUG_FMWRAPPER_RUN_PATH, never through the build
#   tree: a host that has loaded a library of that name already meets the need (fmsim does).
# - It exports FMExternCallProc and the JNI natives only (module/exports.map).
# - It carries its C++ runtime and libgcc (zlib and minizip are static libraries already), so that it
#   needs nothing but FileMaker's library and the C library; undefined symbols are errors at link time.
#   Sanitizer builds, which are never shipped, keep the dynamic runtime their sanitizers hook.
#
# scripts/check-exports and scripts/check-linux-module check the result (tests/linux_module).
set(XPLUG_MODULE_EXPORTS_MAP ${CMAKE_SOURCE_DIR}/module/exports.map)

function(xplug_linux_module_link_options target)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                                             INSTALL_RPATH ${XPLUG_FMWRAPPER_RUN_PATH}
                                             LINK_DEPENDS ${XPLUG_MODULE_EXPORTS_MAP})
  target_link_options(${target} PRIVATE -Wl,--version-script=${XPLUG_MODULE_EXPORTS_MAP})
  if(NOT XPLUG_SANITIZE AND NOT XPLUG_TSAN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,-z,defs)
  endif()
endfunction()
