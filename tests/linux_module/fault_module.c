/* A module of the smallest kind for the checks of tests/linux_module: it needs FileMaker's library for
   one FM_ operation and exports FMExternCallProc. Each fault the build defines adds one thing a module
   for FileMaker Server must not have. */

struct FmxText;
void FM_Text_Delete(struct FmxText* text, void* error);

#ifdef FAULT_NEWER_GLIBC
#include <stdlib.h>
#endif
#ifdef FAULT_STRAY_LIBRARY
#include <zlib.h>
#endif

__attribute__((visibility("default"))) void FMExternCallProc(void* record) {
  if (record == 0) FM_Text_Delete(0, 0);
#ifdef FAULT_NEWER_GLIBC
  if (record == 0) (void)arc4random();
#endif
#ifdef FAULT_STRAY_LIBRARY
  if (record == 0) (void)zlibVersion();
#endif
}

#ifdef FAULT_EXTRA_EXPORT
__attribute__((visibility("default"))) int leftVisible(int value) {
  return value + 1;
}
#endif
