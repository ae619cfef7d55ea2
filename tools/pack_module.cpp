#include "pack_module.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "attached_jar_record.h"

namespace xplug::tools {
namespace {

constexpr char kZipLocalHeaderSignature[] = {'P', 'K', 3, 4};

std::string describeErrno() {
  return std::strerror(errno);
}

// Copies the rest of `input` to `output`; false on a read or write error.
bool copyStream(std::ifstream& input, std::ofstream& output) {
  std::vector<char> block(64 * 1024);
  while (input) {
    input.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = input.gcount();
    if (got > 0 && !output.write(block.data(), got)) return false;
  }
  return input.eof() && output.good();
}

// Debug images leave tens of megabytes of padding, so it is written in blocks.
bool writeZeros(std::ofstream& output, uint64_t count) {
  static const std::vector<char> zeros(64 * 1024, '\0');
  while (count > 0) {
    const uint64_t chunk = count < zeros.size() ? count : zeros.size();
    if (!output.write(zeros.data(), static_cast<std::streamsize>(chunk))) return false;
    count -= chunk;
  }
  return true;
}

PackOutcome failure(std::string message) {
  return PackOutcome{false, std::move(message)};
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
  return text;
}

// True when a jar (a zip archive) starts at `offset` of the file: the file is a packed module already.
bool jarStartsAt(const std::string& path, uint64_t offset) {
  std::ifstream file(path, std::ios::binary);
  if (!file.seekg(static_cast<std::streamoff>(offset))) return false;
  char signature[sizeof kZipLocalHeaderSignature] = {};
  file.read(signature, sizeof signature);
  return file.gcount() == sizeof signature &&
         std::memcmp(signature, kZipLocalHeaderSignature, sizeof signature) == 0;
}

// What to do about an image larger than the offset it is packed at, by where the offset came from.
std::string adviceForLargeImage(const std::string& imagePath, uint64_t offset, OffsetOrigin origin) {
  if (jarStartsAt(imagePath, offset))
    return "it is a packed module already (a jar starts at that offset): pack the bare module image";
  switch (origin) {
    case OffsetOrigin::record:
      return "the image was linked larger than the offset recorded in it: rebuild the module with a larger "
             "XPLUG_ATTACHED_JAR_OFFSET";
    case OffsetOrigin::given:
      return "give --offset the XPLUG_ATTACHED_JAR_OFFSET the image was built with";
    case OffsetOrigin::fallback:
      break;
  }
  return "the image carries no attached-jar record, so give --offset the XPLUG_ATTACHED_JAR_OFFSET it was "
         "built with";
}

// A name for the packed files that lands in the target's folder and nowhere else.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

}  // namespace

bool parseOffset(const std::string& text, uint64_t* offset) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *offset = value;
  return true;
}

ImageRecord readImageRecord(const std::string& imagePath) {
  std::ifstream image(imagePath, std::ios::binary);
  if (!image) return {false, std::nullopt, "cannot open module image " + imagePath + ": " + describeErrno()};
  const std::string bytes{std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()};
  if (image.bad()) return {false, std::nullopt, "cannot read module image " + imagePath};

  const std::string prefix = XPLUG_ATTACHED_JAR_RECORD_PREFIX;
  std::set<uint64_t> offsets;
  for (size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1)) {
    // The record is a zero-terminated text; a longer one is not a record this reader made sense of.
    const size_t start = at + prefix.size();
    const size_t end = bytes.find('\0', start);
    const std::string record = bytes.substr(start, end == std::string::npos ? 64 : end - start);
    const size_t space = record.find(' ');
    uint64_t version = 0;
    uint64_t offset = 0;
    if (record.size() >= 64 || space == std::string::npos ||
        !parseOffset(record.substr(0, space), &version) || !parseOffset(record.substr(space + 1), &offset)) {
      return {false, std::nullopt,
              "module image " + imagePath + " carries a malformed attached-jar record \"" + prefix +
                  record.substr(0, 64) + "\"; the image is damaged: take it from its kit again"};
    }
    if (version != XPLUG_ATTACHED_JAR_RECORD_VERSION) {
      return {false, std::nullopt,
              "module image " + imagePath + " carries an attached-jar record of version " +
                  std::to_string(version) + ", which this xplug-pack does not read: use the xplug-pack of " +
                  "the kit the image came from"};
    }
    offsets.insert(offset);
  }
  if (offsets.size() > 1) {
    return {false, std::nullopt,
            "module image " + imagePath + " carries attached-jar records that disagree (" +
                hex(*offsets.begin()) + " and " + hex(*offsets.rbegin()) +
                "); the image is damaged: take it from its kit again"};
  }
  if (offsets.empty()) return {true, std::nullopt, {}};
  return {true, *offsets.begin(), {}};
}

ImageOffset settleOffset(const std::string& imagePath, std::optional<uint64_t> given, uint64_t fallback) {
  const ImageRecord record = readImageRecord(imagePath);
  if (!record.ok) return {false, 0, OffsetOrigin::record, record.error, {}};
  if (record.offset) {
    if (given && *given != *record.offset) {
      return {false,
              0,
              OffsetOrigin::given,
              "module image " + imagePath + " reads its jar at offset " + hex(*record.offset) +
                  " (its attached-jar record), not at " + hex(*given) +
                  ": leave --offset out, the image's own offset is used",
              {}};
    }
    return {true, *record.offset, OffsetOrigin::record, {}, {}};
  }
  if (given) return {true, *given, OffsetOrigin::given, {}, {}};
  return {true,
          fallback,
          OffsetOrigin::fallback,
          {},
          "module image " + imagePath +
              " carries no attached-jar record (it was built before images carried one); packing at this "
              "xplug-pack's default offset " +
              hex(fallback) +
              ", which must be the XPLUG_ATTACHED_JAR_OFFSET the image was built with: give that with "
              "--offset otherwise"};
}

PackOutcome packModule(const std::string& imagePath, const std::string& jarPath,
                       const std::string& outputPath, uint64_t offset, OffsetOrigin origin) {
  std::error_code sizeError;
  const uint64_t imageSize = std::filesystem::file_size(imagePath, sizeError);
  if (sizeError) return failure("cannot read module image " + imagePath + ": " + sizeError.message());
  if (imageSize > offset) {
    return failure("module image " + imagePath + " is " + std::to_string(imageSize) +
                   " bytes, larger than the attached-jar offset of " + std::to_string(offset) + " bytes; " +
                   adviceForLargeImage(imagePath, offset, origin));
  }

  std::ifstream image(imagePath, std::ios::binary);
  if (!image) return failure("cannot open module image " + imagePath + ": " + describeErrno());
  std::ifstream jar(jarPath, std::ios::binary);
  if (!jar) return failure("cannot open jar " + jarPath + ": " + describeErrno());
  char signature[sizeof kZipLocalHeaderSignature] = {};
  jar.read(signature, sizeof signature);
  if (jar.gcount() != sizeof signature ||
      std::memcmp(signature, kZipLocalHeaderSignature, sizeof signature) != 0) {
    return failure("jar " + jarPath + " is not a zip archive");
  }
  jar.seekg(0);

  // Written beside the output and renamed at the end, so a failed run never leaves a half-packed
  // module where FileMaker would load it.
  const std::string partialPath = outputPath + ".partial";
  PackOutcome outcome{true, {}};
  {
    std::ofstream output(partialPath, std::ios::binary | std::ios::trunc);
    if (!output) return failure("cannot create " + partialPath + ": " + describeErrno());
    if (!copyStream(image, output)) {
      outcome = failure("cannot copy module image " + imagePath + " to " + partialPath);
    } else {
      if (!writeZeros(output, offset - imageSize)) {
        outcome = failure("cannot write padding to " + partialPath);
      } else if (!copyStream(jar, output)) {
        outcome = failure("cannot copy jar " + jarPath + " to " + partialPath);
      }
    }
    output.close();
    if (outcome.ok && !output) outcome = failure("cannot finish writing " + partialPath);
  }
  std::error_code fsError;
  if (outcome.ok) {
    std::filesystem::rename(partialPath, outputPath, fsError);
    if (fsError)
      outcome = failure("cannot rename " + partialPath + " to " + outputPath + ": " + fsError.message());
  }
  if (!outcome.ok) std::filesystem::remove(partialPath, fsError);
  return outcome;
}

const std::vector<KitTarget>& kitTargets() {
  // FileMaker Pro for Windows loads .fmx64 modules in its 64-bit versions and .fmx in its 32-bit ones;
  // FileMaker Server for Linux loads .fmx.
  static const std::vector<KitTarget> targets = {
      {"windows-x86_64", "xplug.fmx64", ".fmx64"},
      {"windows-i686", "xplug.fmx", ".fmx"},
      {"linux-x86_64", "xplug.so", ".fmx"},
      {"linux-arm64", "xplug.so", ".fmx"},
      // The 32-bit Linux build's own output; no kit ships it, as no FileMaker runs it.
      {"linux-i686", "xplug.so", ".fmx"},
  };
  return targets;
}

PackOutcome packKit(const std::string& kitDir, const std::string& name, const std::string& jarPath,
                    const std::string& outputDir, uint64_t fallback, std::vector<std::string>* made,
                    std::vector<std::string>* notes) {
  namespace fs = std::filesystem;
  if (!isPlainFileName(name))
    return failure("the plug-in's name \"" + name + "\" must be a plain file name, without folders");
  const fs::path images = fs::path(kitDir) / "lib" / "xplug";
  std::error_code listError;
  std::set<std::string> known;
  for (const KitTarget& target : kitTargets()) known.insert(target.folder);
  for (fs::directory_iterator entry(images, listError), end; !listError && entry != end;
       entry.increment(listError)) {
    const std::string folder = entry->path().filename().string();
    if (entry->is_directory() && known.count(folder) == 0)
      notes->push_back("skipped " + entry->path().string() + ": not a target this xplug-pack knows");
  }

  std::string errors;
  size_t found = 0;
  for (const KitTarget& target : kitTargets()) {
    const fs::path image = images / target.folder / target.image;
    std::error_code existsError;
    if (!fs::is_regular_file(image, existsError)) continue;
    ++found;
    const ImageOffset offset = settleOffset(image.string(), std::nullopt, fallback);
    if (!offset.note.empty()) notes->push_back(offset.note);
    const fs::path folder = fs::path(outputDir) / target.folder;
    const std::string output = (folder / (name + target.extension)).string();
    PackOutcome packed{false, offset.error};
    if (offset.ok) {
      std::error_code madeError;
      fs::create_directories(folder, madeError);
      packed = madeError ? failure("cannot create " + folder.string() + ": " + madeError.message())
                         : packModule(image.string(), jarPath, output, offset.offset, offset.origin);
    }
    if (packed.ok) {
      made->push_back(output);
    } else {
      if (!errors.empty()) errors += '\n';
      errors.append(target.folder).append(": ").append(packed.error);
    }
  }
  if (found == 0) {
    return failure("no module images in " + images.string() +
                   " (one folder per target, such as linux-x86_64/xplug.so): give the unpacked kit's folder "
                   "with --kit");
  }
  if (!errors.empty()) return failure(errors);
  return PackOutcome{true, {}};
}

}  // namespace xplug::tools
