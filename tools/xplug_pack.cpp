// xplug-pack: appends a plug-in jar to a module image at the offset the image reads it from, for one
// image or for every target image of the kit.

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "pack_module.h"
#include "self_path.h"

namespace {

// The %#llx format prints this build's offset in hexadecimal with a 0x prefix, matching the form
// --offset accepts.
void printUsage(std::FILE* stream) {
  std::fprintf(stream,
               "usage: xplug-pack MODULE_IMAGE JAR OUTPUT [--offset N]\n"
               "       xplug-pack --all NAME JAR OUTDIR [--kit DIR]\n"
               "\n"
               "Writes OUTPUT as MODULE_IMAGE padded with zeros to the offset the image reads\n"
               "its jar at, followed by JAR. Every image of a kit records that offset; --offset N\n"
               "(decimal or 0x hexadecimal) is for images without the record, whose default is\n"
               "this build's offset, %#llx. An image larger than the offset is refused.\n"
               "\n"
               "--all packs JAR onto every module image of the kit (DIR/lib/xplug/<target>/;\n"
               "DIR defaults to the kit this xplug-pack belongs to) into OUTDIR/<target>/ with\n"
               "the name FileMaker loads: windows-x86_64/NAME.fmx64, windows-i686/NAME.fmx,\n"
               "linux-x86_64/NAME.fmx, linux-arm64/NAME.fmx. It prints each file it makes.\n"
               "\n"
               "exit status: 0 packed, 1 packing failed, 2 wrong arguments\n",
               static_cast<unsigned long long>(XPLUG_ATTACHED_JAR_OFFSET));
}

// Notes go to stderr so that stdout carries only the list of files --all makes.
void printNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "xplug-pack: note: %s\n", note.c_str());
}

// The positional words are MODULE_IMAGE, JAR and OUTPUT in that order. The image's origin is
// passed on to packModule, so its advice for an image that does not fit matches where the offset
// came from.
int packOne(const std::vector<std::string>& positional, std::optional<uint64_t> given) {
  const xplug::tools::ImageOffset offset =
      xplug::tools::settleOffset(positional[0], given, XPLUG_ATTACHED_JAR_OFFSET);
  // A failure to settle the offset, such as a --offset that disagrees with the image's record,
  // stops the run before packModule is called.
  if (!offset.ok) {
    std::fprintf(stderr, "xplug-pack: %s\n", offset.error.c_str());
    return 1;
  }
  // The note, for example about an image without a record, is printed before packing, so it shows
  // even when packing then fails.
  if (!offset.note.empty()) printNotes({offset.note});
  const xplug::tools::PackOutcome outcome =
      xplug::tools::packModule(positional[0], positional[1], positional[2], offset.offset, offset.origin);
  if (!outcome.ok) {
    std::fprintf(stderr, "xplug-pack: %s\n", outcome.error.c_str());
    return 1;
  }
  return 0;
}

// The positional words are NAME, JAR and OUTDIR. Each image is packed at its own record's offset,
// with this build's offset for any image that has none.
int packAll(const std::vector<std::string>& positional, const std::string& kit) {
  std::vector<std::string> made;
  std::vector<std::string> notes;
  const xplug::tools::PackOutcome outcome = xplug::tools::packKit(
      kit, positional[0], positional[1], positional[2], XPLUG_ATTACHED_JAR_OFFSET, &made, &notes);
  // Notes and made files are printed even when the outcome fails, because packKit still packs the
  // other targets and reports each file it wrote.
  printNotes(notes);
  for (const std::string& file : made) std::printf("%s\n", file.c_str());
  if (!outcome.ok) {
    std::fprintf(stderr, "xplug-pack: %s\n", outcome.error.c_str());
    return 1;
  }
  return 0;
}

// Options may sit anywhere among the three positional words; the checks on how options combine run
// only after every argument is read.
int run(int argc, char** argv) {
  std::vector<std::string> positional;
  std::optional<uint64_t> offset;
  bool all = false;
  std::optional<std::string> kit;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      printUsage(stdout);
      return 0;
    }
    if (argument == "--offset") {
      uint64_t value = 0;
      // The number is checked before i moves past it, so '--offset' as the last argument and
      // '--offset abc' both exit with 2.
      if (i + 1 >= argc || !xplug::tools::parseOffset(argv[i + 1], &value)) {
        std::fprintf(stderr, "xplug-pack: --offset needs a number (decimal or 0x hexadecimal)\n");
        return 2;
      }
      // When --offset or --kit is repeated, the last value given wins.
      offset = value;
      ++i;
    } else if (argument == "--all") {
      all = true;
    } else if (argument == "--kit") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "xplug-pack: --kit needs the kit's folder\n");
        return 2;
      }
      kit = argv[++i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "xplug-pack: unknown option %s\n", argument.c_str());
      printUsage(stderr);
      return 2;
    } else {
      positional.push_back(argument);
    }
  }
  // Both forms take exactly three positional words, so the count is checked before the mode
  // matters.
  if (positional.size() != 3) {
    printUsage(stderr);
    return 2;
  }
  if (all && offset) {
    std::fprintf(stderr, "xplug-pack: --all packs each image at its own offset; leave --offset out\n");
    return 2;
  }
  if (!all && kit) {
    std::fprintf(stderr, "xplug-pack: --kit goes with --all\n");
    return 2;
  }
  // With --all and no --kit, the kit is two levels above the executable: /opt/kit/bin/xplug-pack
  // gives /opt/kit. If the path cannot be found at all, it stays empty.
  if (!all) return packOne(positional, offset);
  // The kit this program belongs to: it lies in the kit's bin folder.
  return packAll(positional,
                 kit ? *kit : xplug::tools::ownExecutablePath(argv[0]).parent_path().parent_path().string());
}

}  // namespace

// Any std::exception escaping run ends with status 1 and its message, the same status as a failed
// pack.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "xplug-pack: %s\n", error.what());
    return 1;
  }
}
