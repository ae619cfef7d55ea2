// A FileMaker that ends while the plug-in's own threads still call into the module: it starts the test
// plug-in, has it start threads that call natives without end, shuts the plug-in down and returns from
// main, so that the process's exit runs while those threads work. Exit status 0 when it got that far;
// anything the exit itself breaks shows as another status or a sanitizer's report.
// Usage: natives_exit_host MODULE FOLDER JAVA_HOME
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fmsim/calculation.h"
#include "fmsim/desktop_setup.h"
#include "fmsim/host_driver.h"
#include "fmx/fmx_extern.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 4) {
    std::fprintf(stderr, "usage: natives_exit_host MODULE FOLDER JAVA_HOME\n");
    return 2;
  }
  const fs::path folder = argv[2];
  std::error_code ignored;
  fs::create_directories(folder / "Documents", ignored);
  fs::create_directories(folder / "ProgramData", ignored);
  fs::create_directories(folder / "Temp", ignored);
  fmsim::registerDocumentsFolder((folder / "Documents").string());
  fmsim::registerCommonAppData((folder / "ProgramData").string());
  std::string error;
  if (!fmsim::registerJavaRuntime(argv[3], error)) {
    std::fprintf(stderr, "natives_exit_host: %s\n", error.c_str());
    return 2;
  }
  ::setenv("TEMP", (folder / "Temp").c_str(), 1);

  // Never destroyed: the plug-in's threads may still be inside the host's callbacks at exit.
  auto* host = new fmsim::HostDriver;
  if (!host->load(argv[1], error)) {
    std::fprintf(stderr, "natives_exit_host: %s\n", error.c_str());
    return 2;
  }
  host->getString(kFmxStringName);
  if (host->startup(kFmxAppPro) != 0) {
    std::fprintf(stderr, "natives_exit_host: the plug-in did not start\n");
    return 2;
  }
  fmsim::EvaluationResult started = fmsim::evaluate("NT_Run(\"exitHammer\")");
  if (started.code != 0 || started.text != "hammering") {
    std::fprintf(stderr, "natives_exit_host: the threads did not start: %d %s\n", started.code,
                 started.text.c_str());
    return 2;
  }
  host->shutdown();
  std::fflush(stdout);
  return 0;
}
