// The attached-jar record: a short text that every module image carries so that the packer learns
// where that image reads its jar, instead of the person packing it typing the offset. It reads
//   "XPLUG-ATTACHED-JAR-OFFSET/<version> <offset>"
// with the version in decimal and the offset as the build wrote it (decimal or 0x hexadecimal), ending
// with the string's terminating zero. The module defines it (entry_exports.cpp) and never reads it;
// xplug-pack (tools/pack_module.cpp) finds it by its prefix. A reader refuses versions it does not know.
#ifndef XPLUG_ARCHIVE_ATTACHED_JAR_RECORD_H
#define XPLUG_ARCHIVE_ATTACHED_JAR_RECORD_H

#define XPLUG_ATTACHED_JAR_RECORD_PREFIX "XPLUG-ATTACHED-JAR-OFFSET/"
#define XPLUG_ATTACHED_JAR_RECORD_VERSION 1

#define XPLUG_RECORD_TEXT_(x) #x
#define XPLUG_RECORD_TEXT(x) XPLUG_RECORD_TEXT_(x)
// The record of an image whose jar starts at `offset` (a number literal).
#define XPLUG_ATTACHED_JAR_RECORD(offset)             \
  XPLUG_ATTACHED_JAR_RECORD_PREFIX XPLUG_RECORD_TEXT( \
      XPLUG_ATTACHED_JAR_RECORD_VERSION) " " XPLUG_RECORD_TEXT(offset)

#endif  // XPLUG_ARCHIVE_ATTACHED_JAR_RECORD_H
