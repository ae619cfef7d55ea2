// Packs a plug-in module file: the module image padded with zeros to the attached-jar offset, then the
// plug-in's jar. Used by the xplug-pack command and its tests; single-threaded.
#ifndef XPLUG_TOOLS_PACK_MODULE_H
#define XPLUG_TOOLS_PACK_MODULE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xplug::tools {

struct PackOutcome {
  bool ok = false;
  // What went wrong, in words for the person running the build; empty on success.
  std::string error;
};

// Where the offset a module is packed at came from; it decides the advice when the image does not fit.
enum class OffsetOrigin {
  // The image's own attached-jar record.
  record,
  // Given by the person packing (--offset).
  given,
  // The packer's default, for an image without a record (built before images carried one).
  fallback,
};

struct ImageOffset {
  bool ok = false;
  uint64_t offset = 0;
  OffsetOrigin origin = OffsetOrigin::record;
  // Why no offset could be settled on, in words for the person running the build; empty when ok.
  std::string error;
  // A remark for the person packing that does not stop the packing (the fallback); empty otherwise.
  std::string note;
};

// Reads the attached-jar record of a module image (module/archive/attached_jar_record.h). Gives the
// offset with origin `record`; ok with no offset (nullopt) when the image has no record; an error when
// the image cannot be read, its record is of an unknown version or malformed, or it has two records
// that disagree.
struct ImageRecord {
  bool ok = false;
  std::optional<uint64_t> offset;
  std::string error;
};
ImageRecord readImageRecord(const std::string& imagePath);

// Settles the offset to pack `imagePath` at: the image's record; else `given`; else `fallback` with a
// note. A given offset that disagrees with the image's record is refused: the module would not find the
// jar there.
ImageOffset settleOffset(const std::string& imagePath, std::optional<uint64_t> given, uint64_t fallback);

// Writes `outputPath` as the image, zeros up to `offset`, and the jar byte for byte. Refuses an image
// larger than the offset (with advice that follows `origin`) and a jar that is not a zip archive; on
// failure no output file is left behind.
PackOutcome packModule(const std::string& imagePath, const std::string& jarPath,
                       const std::string& outputPath, uint64_t offset,
                       OffsetOrigin origin = OffsetOrigin::given);

// One target of a kit: the folder under lib/xplug that holds its bare module image, the image's file
// name there, and the file name extension FileMaker loads on it.
struct KitTarget {
  const char* folder;
  const char* image;
  const char* extension;
};
// The targets a kit may hold, in the order --all packs them.
const std::vector<KitTarget>& kitTargets();

// Packs `jarPath` onto every target image found in `kitDir`/lib/xplug into
// `outputDir`/<folder>/`name`<extension>. `made` receives each file written, `notes` the remarks
// (images without a record, unknown folders). Fails when no image is found, `name` is not a plain file
// name, or any target fails (the others are still packed); the error names each failure.
PackOutcome packKit(const std::string& kitDir, const std::string& name, const std::string& jarPath,
                    const std::string& outputDir, uint64_t fallback, std::vector<std::string>* made,
                    std::vector<std::string>* notes);

// Reads an offset given as decimal or as hexadecimal with a 0x prefix; false when it is not a number.
bool parseOffset(const std::string& text, uint64_t* offset);

}  // namespace xplug::tools

#endif  // XPLUG_TOOLS_PACK_MODULE_H
