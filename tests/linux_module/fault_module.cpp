// The fault module of fault_module.c in C++, linked with the machine's shared C++ runtime as a C++
// library is by default: it needs libstdc++, which no FileMaker Server system is sure to have.
#include <stdexcept>

struct FmxText;
extern "C" void FM_Text_Delete(FmxText* text, void* error);

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(void* record) {
  if (record != nullptr) return;
  FM_Text_Delete(nullptr, nullptr);
  throw std::runtime_error("no call record");
}
