// The packer and the jar writer, as functions and as the commands plug-in writers run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unzip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_test_env.h"
#include "jar_writer.h"
#include "pack_module.h"
#include "testsupport/run_command.h"

namespace xplug::tools {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Each test starts with two zips in a fresh folder: jar_ holds one plain file and no manifest,
// while pluginJar_ holds a class and a manifest whose main section names it, the shape the packer
// accepts.
class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::makeTestFolder();
    ASSERT_FALSE(folder_.empty());
    jar_ = folder_ + "/input.jar";
    ASSERT_TRUE(test::writeZip(jar_, {{"a.txt", "jar content"}}));
    // What the packer takes: a jar whose manifest names the plug-in's class.
    pluginJar_ = folder_ + "/plugin.jar";
    // The blank line after the last key ends the main section, the only section the packer reads
    // pluginClassName from.
    ASSERT_TRUE(test::writeZip(
        pluginJar_, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\npluginClassName: a.B\r\n\r\n"},
                     {"a/B.class", "class bytes"}}));
  }

  // Runs a command line and gives its exit status; its error output goes to `errorFile_`. The tools of a
  // build of another word size run under its emulator.
  int run(const std::string& commandLine) {
    std::string prefix;
    // Each word the emulator lookup gives is single-quoted and put before the command, so a tool
    // built for another word size runs under it.
    for (const std::string& word : xplug::testing::emulatorFor(XPLUG_PACK_COMMAND))
      prefix += "'" + word + "' ";
    // std::system runs the line through the shell; stderr goes to errorFile() and is overwritten
    // on each run, so checks read only the latest command's errors.
    const int status = std::system((prefix + commandLine + " 2>'" + errorFile() + "'").c_str());
    // A command ended by a signal gives -1, which no exit code from 0 to 255 can be mistaken for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string errorFile() const { return folder_ + "/stderr.txt"; }

  std::string folder_;
  std::string jar_;
  std::string pluginJar_;
};

// ---- Packer ----

TEST_F(ToolsTest, PackedModuleIsImagePaddingAndJar) {
  // With an offset of 64, a 10-byte image gets 54 zero bytes before the jar and a 64-byte image
  // gets none, covering both the padded and the exact-fit case.
  for (const size_t imageSize : {size_t{10}, size_t{64}}) {
    SCOPED_TRACE(imageSize);
    const std::string image(imageSize, 'i');
    writeFile(folder_ + "/image", image);
    // Arguments are image, jar, output and offset; the output must be the image, zeros up to the
    // offset, then the jar unchanged.
    const PackOutcome outcome = packModule(folder_ + "/image", pluginJar_, folder_ + "/packed", 64);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(readFile(folder_ + "/packed"),
              image + std::string(64 - imageSize, '\0') + readFile(pluginJar_));
  }
}

TEST_F(ToolsTest, PackerRefusesWhatWouldNotLoad) {
  writeFile(folder_ + "/image", std::string(101, 'i'));
  writeFile(folder_ + "/notzip", "not a zip archive");
  // Jars that hold classes but no plug-in the module could start.
  ASSERT_TRUE(test::writeZip(folder_ + "/plain.jar", {{"a/B.class", "class bytes"}}));
  // pluginClassName appears only after the blank line, in the section named x, while the main
  // section names only plugin-name.
  ASSERT_TRUE(test::writeZip(folder_ + "/noclass.jar", {{"META-INF/MANIFEST.MF",
                                                         "Manifest-Version: 1.0\r\nplugin-name: B\r\n\r\n"
                                                         "Name: x\r\npluginClassName: a.B\r\n"},
                                                        {"a/B.class", "class bytes"}}));
  // Lines end in a bare line feed here, and the value after the colon is only blank, which counts
  // as no class at all.
  ASSERT_TRUE(test::writeZip(folder_ + "/emptyclass.jar",
                             {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\npluginClassName:  \n"}}));
  struct Case {
    const char* what;
    std::string image;
    std::string jar;
    uint64_t offset;
    std::string mentions;
  };
  // Each case gives a part of the message it must contain; the 101-byte image against an offset of
  // 100 shows that both numbers are reported.
  const Case cases[] = {
      {"image larger than the offset", folder_ + "/image", pluginJar_, 100,
       "101 bytes, larger than the attached-jar offset of 100"},
      {"jar that is no zip archive", folder_ + "/image", folder_ + "/notzip", 200, "not a zip archive"},
      {"missing image", folder_ + "/none", pluginJar_, 200, "cannot read module image"},
      {"missing jar", folder_ + "/image", folder_ + "/none.jar", 200, "cannot open jar"},
      {"jar without a manifest", folder_ + "/image", folder_ + "/plain.jar", 200,
       "carries no plug-in: it has no META-INF/MANIFEST.MF; write the plug-in's jar with xplug-jar"},
      // A key of another section than the main one does not count.
      {"manifest without the plug-in's class", folder_ + "/image", folder_ + "/noclass.jar", 200,
       "carries no plug-in: its manifest names no plug-in class (pluginClassName)"},
      {"manifest with an empty class", folder_ + "/image", folder_ + "/emptyclass.jar", 200,
       "carries no plug-in: its manifest names no plug-in class (pluginClassName)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output is filled beforehand so the checks below show a refusal leaves an existing output
    // untouched and leaves no .partial file behind.
    writeFile(folder_ + "/packed", "earlier output");
    const PackOutcome outcome = packModule(c.image, c.jar, folder_ + "/packed", c.offset);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(c.mentions), std::string::npos) << outcome.error;
    EXPECT_EQ(readFile(folder_ + "/packed"), "earlier output");
    EXPECT_FALSE(fs::exists(folder_ + "/packed.partial"));
  }
}

TEST_F(ToolsTest, OffsetsAreDecimalOrHexadecimal) {
  struct Case {
    const char* text;
    bool valid;
    uint64_t value;
  };
  // Both bases are accepted, 0x3A000 being 237568; "0x" with no digits, a sign, trailing letters
  // and a value past the 64-bit range are refused.
  const Case cases[] = {{"237568", true, 237568}, {"0x3A000", true, 0x3A000},
                        {"0", true, 0},           {"", false, 0},
                        {"12abc", false, 0},      {"-5", false, 0},
                        {"0x", false, 0},         {"99999999999999999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from 7 makes a valid "0" prove the result is written; after a refusal the value is
    // not checked.
    uint64_t offset = 7;
    EXPECT_EQ(parseOffset(c.text, &offset), c.valid);
    if (c.valid) {
      EXPECT_EQ(offset, c.value);
    }
  }
}

// The command tells its outcomes apart by exit status: 1 when packing is refused, 2 when the
// command line itself is wrong, 0 when the file is written.
TEST_F(ToolsTest, PackCommandReportsRefusalWithItsExitStatus) {
  const std::string pack = XPLUG_PACK_COMMAND;
  writeFile(folder_ + "/image", std::string(300, 'i'));
  const std::string output = folder_ + "/packed";

  // 0x100 is 256, smaller than the 300-byte image, so the packer refuses and creates no output.
  EXPECT_EQ(
      run("'" + pack + "' '" + folder_ + "/image' '" + pluginJar_ + "' '" + output + "' --offset 0x100"), 1);
  EXPECT_NE(readFile(errorFile()).find("larger than the attached-jar offset"), std::string::npos);
  EXPECT_FALSE(fs::exists(output));

  ASSERT_TRUE(test::writeZip(folder_ + "/plain.jar", {{"a.txt", "no plug-in"}}));
  EXPECT_EQ(
      run("'" + pack + "' '" + folder_ + "/image' '" + folder_ + "/plain.jar' '" + output + "' --offset 512"),
      1);
  EXPECT_NE(readFile(errorFile()).find("xplug-pack: jar " + folder_ + "/plain.jar carries no plug-in"),
            std::string::npos)
      << readFile(errorFile());
  EXPECT_FALSE(fs::exists(output));

  EXPECT_EQ(run("'" + pack + "' only-one-argument"), 2);
  EXPECT_NE(readFile(errorFile()).find("usage: xplug-pack"), std::string::npos);
  // An offset that is no number is a usage error with status 2, not a refusal.
  EXPECT_EQ(run("'" + pack + "' a b c --offset twelve"), 2);

  EXPECT_EQ(run("'" + pack + "' '" + folder_ + "/image' '" + pluginJar_ + "' '" + output + "' --offset 512"),
            0);
  // A successful pack at 512 gives exactly 512 bytes of padded image followed by the whole jar.
  EXPECT_EQ(fs::file_size(output), 512 + fs::file_size(pluginJar_));
}

// ---- The image's attached-jar record ----

// A stand-in for a module image: code bytes around the record text the module carries.
std::string imageWith(const std::string& records) {
  // The length 9 takes the one leading byte and the eight characters of "ELF code"; the records
  // sit between filler bytes, so the reader has to search for them rather than find them at a
  // fixed place.
  return std::string(
             "\x7f"
             "ELF code",
             9) +
         std::string(40, '\x90') + records + std::string(16, 'c');
}
std::string record(const std::string& text) {
  // The terminating zero is added as std::string(1, '\0') because a NUL written inside the string
  // literal would end the text before it reached the string.
  return "XPLUG-ATTACHED-JAR-OFFSET/" + text + std::string(1, '\0');
}

TEST_F(ToolsTest, ImageRecordGivesTheImagesOwnOffset) {
  struct Case {
    const char* what;
    std::string records;
    bool ok;
    std::optional<uint64_t> offset;
    std::string mentions;
  };
  // A repeated record is accepted when both give one value, as "1 0x200" and "1 512" do; two
  // different values fail with both shown in hexadecimal, while no record at all is still a
  // success with no offset.
  const Case cases[] = {
      {"hexadecimal", record("1 0x80000"), true, 0x80000, ""},
      {"decimal", record("1 4096"), true, 4096, ""},
      {"the same record twice", record("1 0x200") + "zz" + record("1 512"), true, 512, ""},
      {"no record (an older image)", "", true, std::nullopt, ""},
      {"records that disagree", record("1 0x200") + record("1 0x300"), false, std::nullopt,
       "disagree (0x200 and 0x300)"},
      {"a version this packer does not read", record("2 0x200"), false, std::nullopt, "version 2"},
      {"an offset that is no number", record("1 0x80000zz"), false, std::nullopt, "malformed"},
      {"no offset", record("1"), false, std::nullopt, "malformed"},
      {"no terminating zero", "XPLUG-ATTACHED-JAR-OFFSET/1 " + std::string(200, '7'), false, std::nullopt,
       "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(folder_ + "/image", imageWith(c.records));
    // ok and offset are checked in every case, the error text only where a case names what it must
    // contain.
    const ImageRecord found = readImageRecord(folder_ + "/image");
    EXPECT_EQ(found.ok, c.ok) << found.error;
    EXPECT_EQ(found.offset, c.offset);
    if (!c.mentions.empty()) {
      EXPECT_NE(found.error.find(c.mentions), std::string::npos) << found.error;
    }
  }
  // A file that cannot be opened is a failure, unlike an image that merely lacks a record.
  const ImageRecord missing = readImageRecord(folder_ + "/none");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot open module image"), std::string::npos);
}

// settleOffset weighs the image's record, an offset given on the command line and a fallback of
// 0x1000, and reports which one it used.
TEST_F(ToolsTest, TheImagesRecordDecidesTheOffsetOverAnyOther) {
  writeFile(folder_ + "/recorded", imageWith(record("1 0x400")));
  writeFile(folder_ + "/old", imageWith(""));
  struct Case {
    const char* what;
    std::string image;
    std::optional<uint64_t> given;
    bool ok;
    uint64_t offset;
    OffsetOrigin origin;
    std::string mentions;
  };
  // 1024 equals 0x400, so giving the recorded offset again is accepted and still counts as the
  // record's; 0x800 contradicts it and is refused; only the image without a record uses the given
  // offset or, lacking one, the fallback with a note.
  const Case cases[] = {
      {"record", folder_ + "/recorded", std::nullopt, true, 0x400, OffsetOrigin::record, ""},
      {"record and the same offset given", folder_ + "/recorded", 1024, true, 0x400, OffsetOrigin::record,
       ""},
      {"record and another offset given", folder_ + "/recorded", 0x800, false, 0, OffsetOrigin::given,
       "reads its jar at offset 0x400 (its attached-jar record), not at 0x800: leave --offset out"},
      {"old image, offset given", folder_ + "/old", 0x800, true, 0x800, OffsetOrigin::given, ""},
      {"old image, no offset given", folder_ + "/old", std::nullopt, true, 0x1000, OffsetOrigin::fallback,
       "carries no attached-jar record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageOffset settled = settleOffset(c.image, c.given, 0x1000);
    EXPECT_EQ(settled.ok, c.ok) << settled.error;
    if (c.ok) {
      EXPECT_EQ(settled.offset, c.offset);
      EXPECT_EQ(settled.origin, c.origin);
    }
    // A success may carry a note and a failure an error; only the fallback and the contradiction
    // expect text, every other case must leave it empty.
    const std::string& said = c.ok ? settled.note : settled.error;
    if (c.mentions.empty()) {
      EXPECT_TRUE(said.empty()) << said;
    } else {
      EXPECT_NE(said.find(c.mentions), std::string::npos) << said;
    }
  }
}

TEST_F(ToolsTest, AnImageTooLargeForItsOffsetGetsAdviceThatFitsWhereTheOffsetCameFrom) {
  writeFile(folder_ + "/image", std::string(300, 'i'));
  // Image bytes up to 256 with a jar right after them, which is how a module packed at offset 256
  // looks.
  writeFile(folder_ + "/packed", std::string(256, 'i') + readFile(jar_));
  struct Case {
    const char* what;
    std::string image;
    OffsetOrigin origin;
    std::string advice;
  };
  // The 300-byte image is too large for 256 in each case; the advice depends on the origin passed
  // in, and a file that is packed already gets its own advice instead.
  const Case cases[] = {
      {"record", folder_ + "/image", OffsetOrigin::record, "rebuild the module with a larger"},
      {"given", folder_ + "/image", OffsetOrigin::given, "give --offset the XPLUG_ATTACHED_JAR_OFFSET"},
      {"fallback", folder_ + "/image", OffsetOrigin::fallback,
       "carries no attached-jar record, so give --offset"},
      {"a packed module", folder_ + "/packed", OffsetOrigin::record, "it is a packed module already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PackOutcome outcome = packModule(c.image, jar_, folder_ + "/out", 256, c.origin);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(c.advice), std::string::npos) << outcome.error;
  }
}

// ---- Packing every target of a kit ----

class KitPackTest : public ToolsTest {
 protected:
  // Fixture for packKit: the kit's images go under kit_/lib/xplug/<target>/ and packed files under
  // out_/<target>/.
  void SetUp() override {
    ToolsTest::SetUp();
    kit_ = folder_ + "/kit";
    out_ = folder_ + "/out";
  }
  // Puts a fake image of `size` bytes with the record `offset` at lib/xplug/`target`/`image`.
  std::string addImage(const std::string& target, const std::string& image, const std::string& offset) {
    fs::create_directories(kit_ + "/lib/xplug/" + target);
    const std::string path = kit_ + "/lib/xplug/" + target + "/" + image;
    // Every fake image carries a version-1 record with the offset text given, so each target is
    // packed at its own offset.
    writeFile(path, imageWith(record("1 " + offset)));
    return path;
  }
  std::string packedFrom(const std::string& image, size_t offset) {
    const std::string bytes = readFile(image);
    // The expected packed file; the offset must be at least the image's size, since the padding is
    // offset minus size. An image with record "1 0x100" is 9 + 40 + 34 + 16 = 99 bytes, so it gets
    // 157 zeros to reach 256.
    return bytes + std::string(offset - bytes.size(), '\0') + readFile(pluginJar_);
  }

  std::string kit_;
  std::string out_;
};

TEST_F(KitPackTest, EveryTargetGetsItsFileInItsFolderWithTheNameFileMakerLoads) {
  const std::string win64 = addImage("windows-x86_64", "xplug.fmx64", "0x100");
  const std::string win32 = addImage("windows-i686", "xplug.fmx", "0x180");
  const std::string linux64 = addImage("linux-x86_64", "xplug.so", "512");
  const std::string arm64 = addImage("linux-arm64", "xplug.so", "0x300");
  fs::create_directories(kit_ + "/lib/xplug/beos-m68k");
  std::vector<std::string> made;
  std::vector<std::string> notes;
  // 0x4000 is passed as the fallback, but every image here has a record, so each file must use its
  // own offset instead.
  const PackOutcome outcome = packKit(kit_, "Hello", pluginJar_, out_, 0x4000, &made, &notes);
  ASSERT_TRUE(outcome.ok) << outcome.error;

  // Windows images keep their extension, .fmx64 or .fmx, while the Linux .so images become .fmx,
  // each named after the plug-in name given, Hello.
  EXPECT_EQ(made,
            (std::vector<std::string>{out_ + "/windows-x86_64/Hello.fmx64", out_ + "/windows-i686/Hello.fmx",
                                      out_ + "/linux-x86_64/Hello.fmx", out_ + "/linux-arm64/Hello.fmx"}));
  EXPECT_EQ(readFile(made[0]), packedFrom(win64, 0x100));
  EXPECT_EQ(readFile(made[1]), packedFrom(win32, 0x180));
  EXPECT_EQ(readFile(made[2]), packedFrom(linux64, 512));
  EXPECT_EQ(readFile(made[3]), packedFrom(arm64, 0x300));
  // The empty folder of a target the packer does not know adds one note and no file, and does not
  // fail the kit.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("beos-m68k: not a target this xplug-pack knows"), std::string::npos) << notes[0];
}

TEST_F(KitPackTest, AKitThatCannotBePackedWhollySaysWhichTargetFailed) {
  addImage("linux-x86_64", "xplug.so", "512");
  addImage("windows-x86_64", "xplug.fmx64", "16");  // smaller than the image
  std::vector<std::string> made;
  std::vector<std::string> notes;
  const PackOutcome outcome = packKit(kit_, "Hello", pluginJar_, out_, 0x4000, &made, &notes);
  // The failure names the target and the reason; the Linux file packed alongside stays written and
  // listed in made, while no file is made for the failing target.
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("windows-x86_64: module image"), std::string::npos) << outcome.error;
  EXPECT_EQ(made, std::vector<std::string>{out_ + "/linux-x86_64/Hello.fmx"});
  EXPECT_FALSE(fs::exists(out_ + "/windows-x86_64/Hello.fmx64"));

  struct Case {
    const char* what;
    std::string kit;
    std::string name;
    std::string mentions;
  };
  // The folder named empty is never created, so it holds no images; a name with a folder part and
  // an empty name are refused before anything is packed.
  const Case cases[] = {
      {"no images", folder_ + "/empty", "Hello", "no module images in"},
      {"a name with a folder", kit_, "../Hello", "must be a plain file name"},
      {"an empty name", kit_, "", "must be a plain file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared each round so an empty list shows this case itself made nothing.
    made.clear();
    const PackOutcome refused = packKit(c.kit, c.name, pluginJar_, out_ + "2", 0x4000, &made, &notes);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(c.mentions), std::string::npos) << refused.error;
    EXPECT_TRUE(made.empty());
  }
}

TEST_F(KitPackTest, PackCommandPacksTheKitItBelongsToAndPrintsEachFile) {
  addImage("linux-x86_64", "xplug.so", "512");
  addImage("windows-i686", "xplug.fmx", "512");
  // xplug-pack in the kit's bin folder finds the kit without --kit.
  fs::create_directories(kit_ + "/bin");
  // A copy of the command in the kit's bin folder finds lib/xplug beside it without --kit.
  fs::copy_file(XPLUG_PACK_COMMAND, kit_ + "/bin/xplug-pack");
  const std::string listing = folder_ + "/made.txt";
  EXPECT_EQ(
      run("'" + kit_ + "/bin/xplug-pack' --all Hello '" + pluginJar_ + "' '" + out_ + "' >'" + listing + "'"),
      0)
      << readFile(errorFile());
  // Each packed file's path goes to standard output, one per line, and nothing to standard error
  // when every target packs.
  EXPECT_EQ(readFile(listing), out_ + "/windows-i686/Hello.fmx\n" + out_ + "/linux-x86_64/Hello.fmx\n");
  EXPECT_EQ(readFile(errorFile()), "");

  // Elsewhere it takes the kit with --kit, and reports a kit without images.
  const std::string pack = XPLUG_PACK_COMMAND;
  EXPECT_EQ(
      run("'" + pack + "' --all Hello '" + pluginJar_ + "' '" + out_ + "2' --kit '" + kit_ + "' >/dev/null"),
      0);
  EXPECT_TRUE(fs::exists(out_ + "2/linux-x86_64/Hello.fmx"));
  // Given a folder with no images under lib/xplug, the command fails with status 1.
  EXPECT_EQ(run("'" + pack + "' --all Hello '" + pluginJar_ + "' '" + out_ + "3' --kit '" + folder_ + "'"),
            1);
  EXPECT_NE(readFile(errorFile()).find("no module images in"), std::string::npos);
  // --all together with --offset is a usage error, status 2.
  EXPECT_EQ(run("'" + pack + "' --all Hello '" + pluginJar_ + "' '" + out_ + "' --offset 512"), 2);
}

TEST_F(ToolsTest, PackCommandTakesTheOffsetFromTheImage) {
  const std::string pack = XPLUG_PACK_COMMAND;
  // An image whose record says 0x200 and, below, a 100-byte image with no record at all.
  writeFile(folder_ + "/image", imageWith(record("1 0x200")));
  writeFile(folder_ + "/old", std::string(100, 'i'));
  // No --offset is given, so the record's 0x200 decides the padding, and a success prints nothing
  // on stderr.
  EXPECT_EQ(run("'" + pack + "' '" + folder_ + "/image' '" + pluginJar_ + "' '" + folder_ + "/packed'"), 0);
  EXPECT_EQ(fs::file_size(folder_ + "/packed"), 0x200 + fs::file_size(pluginJar_));
  EXPECT_EQ(readFile(errorFile()), "");
  // 0x400 contradicts the record, so the command refuses with status 1 and tells the user to leave
  // --offset out.
  EXPECT_EQ(
      run("'" + pack + "' '" + folder_ + "/image' '" + pluginJar_ + "' '" + folder_ + "/p2' --offset 0x400"),
      1);
  EXPECT_NE(readFile(errorFile()).find("leave --offset out"), std::string::npos);
  // An image without a record is packed at the default offset, with a note that says so.
  EXPECT_EQ(run("'" + pack + "' '" + folder_ + "/old' '" + pluginJar_ + "' '" + folder_ + "/p3'"), 0);
  // Without a record the build's XPLUG_ATTACHED_JAR_OFFSET is used, and the note reaches stderr
  // even though the command succeeds.
  EXPECT_EQ(fs::file_size(folder_ + "/p3"), XPLUG_ATTACHED_JAR_OFFSET + fs::file_size(pluginJar_));
  EXPECT_NE(readFile(errorFile()).find("note: module image"), std::string::npos);
}

// The build's output is laid out as the kit: its xplug-pack packs for the build's own target with --all.
TEST_F(ToolsTest, PackCommandOfTheBuildPacksTheBuildsOwnImage) {
  const std::string pack = XPLUG_PACK_COMMAND;
  const std::string listing = folder_ + "/made.txt";
  const std::string output = folder_ + "/out";
  EXPECT_EQ(run("'" + pack + "' --all Hello '" + pluginJar_ + "' '" + output + "' >'" + listing + "'"), 0)
      << readFile(errorFile());
  const std::string made = readFile(listing);
  // rfind with a start of 0 is a prefix test: the first listed file must lie in the folder named
  // for the build's target and be named Hello with some extension.
  EXPECT_EQ(made.rfind(output + "/" XPLUG_TARGET_NAME "/Hello.", 0), 0u) << made;
  const std::string image = readFile(XPLUG_MODULE_IMAGE);
  // The listing's first line is the packed file's path.
  const std::string packed = readFile(made.substr(0, made.find('\n')));
  // The packed file starts with the build's module image, unchanged.
  EXPECT_EQ(packed.substr(0, image.size()), image);
  EXPECT_EQ(packed.size(), XPLUG_ATTACHED_JAR_OFFSET + fs::file_size(pluginJar_));
}

TEST(ModuleImageTest, TheBuildsModuleImageCarriesItsOffset) {
  // The built image's record must give the same offset as the build's macro, which is the packer's
  // default for images without a record.
  const ImageRecord found = readImageRecord(XPLUG_MODULE_IMAGE);
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.offset, std::optional<uint64_t>(XPLUG_ATTACHED_JAR_OFFSET));
}

// ---- Jar writer ----

struct JarEntry {
  std::string name;
  std::string data;
  // The compression method recorded in the zip entry; 8 is deflate.
  int method;
};

// Reads every entry of a zip with minizip, in stored order, with its uncompressed data and method;
// a file that cannot be opened records a test failure and gives an empty list.
std::vector<JarEntry> readJar(const std::string& path) {
  std::vector<JarEntry> entries;
  unzFile zip = unzOpen(path.c_str());
  EXPECT_NE(zip, nullptr);
  if (zip == nullptr) return entries;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info info{};
    // Entry names are read into this buffer; the tests' names are far shorter than 512 bytes.
    char name[512];
    EXPECT_EQ(unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    // The buffer is sized from the entry's uncompressed size, and the read must fill it exactly.
    std::string data(info.uncompressed_size, '\0');
    EXPECT_EQ(unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size())),
              static_cast<int>(data.size()));
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK);
    entries.push_back({name, data, static_cast<int>(info.compression_method)});
  }
  unzClose(zip);
  return entries;
}

TEST_F(ToolsTest, JarHoldsTheManifestFirstThenFoldersThenMergedJars) {
  fs::create_directories(folder_ + "/classes/com/x/inner");
  fs::create_directories(folder_ + "/classes/META-INF");
  writeFile(folder_ + "/classes/com/x/B.class", "B");
  writeFile(folder_ + "/classes/com/x/inner/A.class", "A");
  // A manifest inside the class folder; the output keeps only the one built from
  // contents.manifest.
  writeFile(folder_ + "/classes/META-INF/MANIFEST.MF", "folder manifest");
  // lib.jar's folder entries and its own manifest are left out of the output as well, as the name
  // list below shows.
  ASSERT_TRUE(test::writeZip(folder_ + "/lib.jar",
                             {{"META-INF/", ""},
                              {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nCreated-By: x\r\n"},
                              {"com/lib/", ""},
                              {"com/lib/L.class", std::string(2000, 'L'), 0}}));
  JarContents contents;
  // "Help: with a colon" shows a value may hold a colon; it is written after the key's ": " as
  // given.
  contents.manifest = {
      {"Manifest-Version", "1.0"}, {"plugin-help", "Help: with a colon"}, {"plugin-name", "N"}};
  contents.classDirectories = {folder_ + "/classes"};
  contents.mergedJars = {folder_ + "/lib.jar"};
  const JarOutcome outcome = writeJar(folder_ + "/out.jar", contents);
  ASSERT_TRUE(outcome.ok) << outcome.error;

  const std::vector<JarEntry> entries = readJar(folder_ + "/out.jar");
  std::vector<std::string> names;
  for (const JarEntry& entry : entries) {
    names.push_back(entry.name);
    // Every entry in the output is deflated, whatever method it had where it came from.
    EXPECT_EQ(entry.method, 8) << entry.name;
  }
  // The built manifest comes first, then the class folder's files, then the merged jar's entries.
  EXPECT_EQ(names, (std::vector<std::string>{"META-INF/MANIFEST.MF", "com/x/B.class", "com/x/inner/A.class",
                                             "com/lib/L.class"}));
  ASSERT_EQ(entries.size(), 4u);
  // Each manifest line is the key, ": " and the value ended by CRLF, in the order given, and a
  // blank line closes the main section.
  EXPECT_EQ(entries[0].data,
            "Manifest-Version: 1.0\r\nplugin-help: Help: with a colon\r\nplugin-name: N\r\n\r\n");
  EXPECT_EQ(entries[3].data, std::string(2000, 'L'));
}

// checkManifest returns an empty string for an acceptable manifest and otherwise the reason;
// writeJar refuses the same manifests and leaves no file behind.
TEST_F(ToolsTest, ManifestsTheModuleCouldNotReadAreRefused) {
  const std::string longText(300, 'v');
  struct Case {
    const char* what;
    std::vector<ManifestEntry> manifest;
    std::string mentions;
  };
  // Keys are 1 to 63 bytes without colon or space and appear once; values are at most 259 bytes
  // with no line break and no leading space; plugin-options is 9 characters: a 4-character visible
  // ASCII id, '1' in place 5, then 'Y' or 'n' in places 6 to 9.
  const Case cases[] = {
      {"empty key", {{"", "v"}}, "must be 1 to 63"},
      {"key with a colon", {{"a:b", "v"}}, "must be 1 to 63"},
      {"key with a space", {{"a b", "v"}}, "must be 1 to 63"},
      {"key longer than 63 bytes", {{std::string(64, 'k'), "v"}}, "must be 1 to 63"},
      {"key given twice", {{"plugin-name", "a"}, {"plugin-name", "b"}}, "given twice"},
      {"value longer than 259 bytes", {{"plugin-help", longText}}, "at most 259"},
      {"value with a line feed", {{"plugin-help", "a\nb"}}, "line break"},
      {"value with a carriage return", {{"plugin-help", "a\rb"}}, "line break"},
      {"value starting with a space", {{"plugin-help", " a"}}, "starts with a space"},
      {"options without the flags", {{"plugin-options", "HELO"}}, "is 4 characters long"},
      {"options with a 5-character id", {{"plugin-options", "HELLO1nnYn"}}, "is 10 characters long"},
      {"options with a space in the id", {{"plugin-options", "HE O1nnYn"}}, "4 visible ASCII"},
      {"options with a lower-case flag", {{"plugin-options", "HELO1nnyn"}}, "'Y' or 'n' in places 6 to 9"},
      {"options without the 1", {{"plugin-options", "HELOnnnYn"}}, "'1' in place 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = checkManifest(c.manifest);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_FALSE(writeJar(folder_ + "/refused.jar", JarContents{c.manifest, {}, {}}).ok);
    EXPECT_FALSE(fs::exists(folder_ + "/refused.jar"));
  }
  std::vector<ManifestEntry> tooMany;
  // Each of the 40 lines holds at least 250 value bytes, over 10,000 bytes in all, past the 8192
  // the message names.
  for (int i = 0; i < 40; ++i) tooMany.push_back({"X-Key-" + std::to_string(i), std::string(250, 'v')});
  EXPECT_NE(checkManifest(tooMany).find("8192"), std::string::npos);
  // Accepted: an empty value, a value of exactly 259 bytes, an underscore in a key, and
  // "AB_21YnYn", which is the id AB_2, then 1, then the flags YnYn.
  EXPECT_EQ(checkManifest({{"Manifest-Version", "1.0"},
                           {"plugin-version", ""},
                           {"Key_2", std::string(259, 'v')},
                           {"plugin-options", "AB_21YnYn"}}),
            "");
}

// Every case must fail with neither the output jar nor its .partial file left, whichever input is
// to blame.
TEST_F(ToolsTest, DuplicateEntryOrMissingInputLeavesNoJar) {
  fs::create_directories(folder_ + "/classes/com");
  writeFile(folder_ + "/classes/com/A.class", "A");
  // The folder's com/A.class holds "A" and this jar's holds "other A", so the same name with
  // different bytes is a conflict.
  ASSERT_TRUE(test::writeZip(folder_ + "/dup.jar", {{"com/A.class", "other A"}}));
  const std::vector<ManifestEntry> manifest = {{"Manifest-Version", "1.0"}};
  struct Case {
    const char* what;
    JarContents contents;
    std::string mentions;
  };
  const Case cases[] = {
      {"same entry in a folder and a jar",
       {manifest, {folder_ + "/classes"}, {folder_ + "/dup.jar"}},
       "two different classes com/A.class"},
      {"missing class folder", {manifest, {folder_ + "/none"}, {}}, "is not a folder"},
      {"missing jar", {manifest, {}, {folder_ + "/none.jar"}}, "cannot open jar"},
      {"jar that is no zip archive", {manifest, {}, {folder_ + "/classes/com/A.class"}}, "cannot open jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JarOutcome outcome = writeJar(folder_ + "/out.jar", c.contents);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(c.mentions), std::string::npos) << outcome.error;
    EXPECT_FALSE(fs::exists(folder_ + "/out.jar"));
    EXPECT_FALSE(fs::exists(folder_ + "/out.jar.partial"));
  }
}

// Merging a library moves its notices and licences under META-INF/licenses/<jar name>/, drops
// signature files, INDEX.LIST and module-info classes (also those under versions), joins service
// lists, and keeps a class with identical bytes in two jars once.
TEST_F(ToolsTest, LibrariesAreMergedAsTheClassPathWouldSeeThem) {
  fs::create_directories(folder_ + "/classes/META-INF");
  writeFile(folder_ + "/classes/Own.class", "own");
  writeFile(folder_ + "/classes/META-INF/LICENSE", "plug-in licence");
  ASSERT_TRUE(test::writeZip(folder_ + "/one.jar",
                             {{"META-INF/NOTICE.txt", "notice one"},
                              {"META-INF/LICENSE.txt", "apache"},
                              {"META-INF/ONE.SF", "signature"},
                              {"META-INF/ONE.RSA", "certificate"},
                              {"META-INF/INDEX.LIST", "index"},
                              {"module-info.class", "module one"},
                              {"META-INF/services/com.api.Codec", "# providers\ncom.one.A\n  com.one.B  \n"},
                              {"com/shared/S.class", "shared"},
                              {"com/one/A.class", "A"}}));
  ASSERT_TRUE(test::writeZip(folder_ + "/two.jar",
                             {{"META-INF/NOTICE.txt", "notice two"},
                              {"META-INF/LICENSE.txt", "apache"},
                              {"META-INF/versions/9/module-info.class", "module two"},
                              {"META-INF/services/com.api.Codec", "com.one.B\ncom.two.C # the fast one"},
                              {"com/shared/S.class", "shared"}}));
  JarContents contents;
  contents.manifest = {{"Manifest-Version", "1.0"}};
  contents.classDirectories = {folder_ + "/classes"};
  contents.mergedJars = {folder_ + "/one.jar", folder_ + "/two.jar"};
  const JarOutcome outcome = writeJar(folder_ + "/out.jar", contents);
  ASSERT_TRUE(outcome.ok) << outcome.error;

  std::vector<std::string> names;
  std::string services;
  for (const JarEntry& entry : readJar(folder_ + "/out.jar")) {
    names.push_back(entry.name);
    if (entry.name == "META-INF/services/com.api.Codec") services = entry.data;
    if (entry.name == "META-INF/licenses/two/NOTICE.txt") {
      EXPECT_EQ(entry.data, "notice two");
    }
  }
  // The plug-in's own META-INF/LICENSE stays at its path; both jars have a LICENSE.txt with the
  // same content, yet each lands in its own folder, so both are kept.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "META-INF/MANIFEST.MF", "META-INF/LICENSE", "Own.class", "META-INF/licenses/one/NOTICE.txt",
                "META-INF/licenses/one/LICENSE.txt", "META-INF/services/com.api.Codec", "com/shared/S.class",
                "com/one/A.class", "META-INF/licenses/two/NOTICE.txt", "META-INF/licenses/two/LICENSE.txt"}));
  // Service lines are trimmed, text after # dropped, and each provider kept once in first-seen
  // order: one.jar gives A and B, two.jar gives B again and C, so the result is A, B, C with a
  // final newline.
  EXPECT_EQ(services, "com.one.A\ncom.one.B\ncom.two.C\n");
}

// A build tool's runtime class path, given whole: its folders are class folders, its other entries jars,
// and empty entries (an empty class path, a trailing separator) add nothing.
TEST_F(ToolsTest, ClassPathGivesItsFoldersAndJarsInItsOrder) {
  fs::create_directories(folder_ + "/classes/com/own");
  writeFile(folder_ + "/classes/com/own/Plugin.class", "own");
  ASSERT_TRUE(test::writeZip(folder_ + "/lib.jar", {{"com/lib/L.class", "L"}}));
  // Split at ':', this gives the class folder, lib.jar, an empty entry, input.jar and a trailing
  // empty entry; the empty ones add nothing.
  const std::string classPath = folder_ + "/classes:" + folder_ + "/lib.jar::" + jar_ + ":";

  JarContents contents;
  // Folders go to classDirectories and every other entry to mergedJars, in class-path order; a
  // second call with an empty path adds nothing.
  addClassPath(contents, classPath);
  addClassPath(contents, "");
  EXPECT_EQ(contents.classDirectories, std::vector<std::string>{folder_ + "/classes"});
  EXPECT_EQ(contents.mergedJars, (std::vector<std::string>{folder_ + "/lib.jar", jar_}));

  const std::string output = folder_ + "/out.jar";
  // The command line, built by appending (quoted words joined with '+' trip a false warning of GCC 12).
  const auto jarCommand = [&output](const std::string& classPathArgument) {
    std::string line = "'";
    line.append(XPLUG_JAR_COMMAND).append("' '").append(output);
    line.append("' --manifest-entry Manifest-Version=1.0 --class-path '")
        .append(classPathArgument)
        .append("'");
    return line;
  };
  // The whole class path, empty entries included, is handed to the command as one --class-path
  // argument.
  ASSERT_EQ(run(jarCommand(classPath)), 0) << readFile(errorFile());
  std::vector<std::string> names;
  for (const JarEntry& entry : readJar(output)) names.push_back(entry.name);
  // a.txt comes from input.jar: a merged jar contributes its plain files as well as its classes.
  EXPECT_EQ(names, (std::vector<std::string>{"META-INF/MANIFEST.MF", "com/own/Plugin.class",
                                             "com/lib/L.class", "a.txt"}));

  // An entry that is neither a folder nor a jar fails the jar, naming the entry.
  fs::remove(output);
  // gone.jar does not exist, so it is taken as a jar and fails to open; the status is 1 and no
  // output is left.
  EXPECT_EQ(run(jarCommand(folder_ + "/classes:" + folder_ + "/gone.jar")), 1);
  EXPECT_NE(readFile(errorFile()).find("cannot open jar " + folder_ + "/gone.jar"), std::string::npos)
      << readFile(errorFile());
  EXPECT_FALSE(fs::exists(output));
}

// A name found in two jars with different bytes is refused, and the message names the entry and
// both jars; classes and other files are worded differently.
TEST_F(ToolsTest, TwoDifferentCopiesOfOneNameAreRefusedNamingBothJars) {
  ASSERT_TRUE(
      test::writeZip(folder_ + "/old.jar", {{"com/lib/L.class", "version 1"}, {"lib.properties", "a"}}));
  ASSERT_TRUE(test::writeZip(folder_ + "/new.jar", {{"com/lib/L.class", "version 2"}}));
  ASSERT_TRUE(test::writeZip(folder_ + "/props.jar", {{"lib.properties", "b"}}));
  const std::vector<ManifestEntry> manifest = {{"Manifest-Version", "1.0"}};
  const struct {
    const char* second;
    const char* mentions;
  } cases[] = {{"/new.jar", "two different classes com/lib/L.class"},
               {"/props.jar", "two different files lib.properties"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const JarOutcome outcome =
        writeJar(folder_ + "/out.jar", JarContents{manifest, {}, {folder_ + "/old.jar", folder_ + c.second}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(c.mentions), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(folder_ + "/old.jar"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(folder_ + c.second), std::string::npos) << outcome.error;
    EXPECT_FALSE(fs::exists(folder_ + "/out.jar"));
  }
}

TEST(ClassFileTexts, ReadsTheConstantPoolsTextsAcrossEntriesOfEveryWidth) {
  using namespace std::string_literals;
  const std::string header = "\xCA\xFE\xBA\xBE\x00\x00\x00\x34"s;
  // Seven slots: a Utf8 "HELO", a Long (two slots), a String, a MethodHandle, a Utf8 "run".
  const std::string pool =
      "\x00\x07"
      "\x01\x00\x04HELO"
      "\x05\x00\x00\x00\x00\x00\x00\x00\x2A"
      "\x08\x00\x01"
      "\x0F\x06\x00\x01"
      "\x01\x00\x03run"s;
  // Only Utf8 constants give texts, in pool order; entries of other kinds, the two-slot Long among
  // them, must be stepped over by their width for "run" to be reached.
  EXPECT_EQ(classFileTexts(header + pool), (std::vector<std::string>{"HELO", "run"}));
  // Input cut short, input that is no class file and an unknown constant tag each give nullopt
  // rather than a partial list.
  EXPECT_EQ(classFileTexts(header + pool.substr(0, pool.size() - 2)), std::nullopt) << "cut short";
  EXPECT_EQ(classFileTexts("PK\x03\x04 not a class"), std::nullopt);
  EXPECT_EQ(classFileTexts(header + "\x00\x02\x63"s), std::nullopt) << "unknown tag";
}

// The same cases as the bridge's own table (FunctionNamesTest), as far as they are ASCII: the warning at
// build time and the refusal at start-up give one reason.
TEST(FunctionNames, NamesACalculationCannotReadAreGivenTheBridgesReason) {
  using namespace std::string_literals;
  // An empty reason means a calculation can call the name; non-ASCII letters, a leading underscore
  // and a dot inside the name are accepted.
  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {"XPEx_Add", ""},
      {"_private", ""},
      {"Text.Reverse", ""},
      {"x1", ""},
      {"Andy", ""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       ""},
      {"", "the name is empty"},
      {"Has Blank", "the name holds a blank"},
      {"Tab\there", "the name holds a blank"},
      {"Paren(", "the name holds \"(\""},
      {"Plus+", "the name holds \"+\""},
      {"Semi;colon", "the name holds \";\""},
      {"Quote\"d", "the name holds \"\"\""},
      {"$variable", "the name holds \"$\""},
      {"Bell\x07", "the name holds the character U+0007"},
      {"9Lives", "the name starts with a digit"},
      {".Dot", "the name starts with \".\""},
      {"and", "\"and\" is an operator"},
      {"Xor", "\"Xor\" is an operator"},
  };
  // The reason must match word for word, since the build-time warning and the start-up refusal
  // share it.
  for (const auto& c : cases) EXPECT_EQ(whyNotCallable(c.name), c.reason) << c.name;
}

#ifdef XPLUG_FUNCTION_CLASSES
// Builds jars from the compiled test classes and checks writeJar's warnings: names a calculation
// cannot call, two functions whose names differ only in letter case, one of them from a base
// class, and, with the bridge merged, the name of a FileMaker function; the jar is written either
// way.
TEST_F(ToolsTest, FunctionsTheBridgeWouldRefuseAreWarnedAboutNamingTheMethod) {
  const std::vector<ManifestEntry> manifest = {{"Manifest-Version", "1.0"},
                                               {"pluginClassName", "com.kelvo.xplug.jartest.NamedPlugin"},
                                               {"plugin-options", "JART1nnYn"}};
  const std::string plugin = "com.kelvo.xplug.jartest.NamedPlugin.";
  const std::vector<std::string> refusedNames = {
      "the function \"Has Blank\" of " + plugin +
          "blank cannot be called by a calculation (the name holds a blank); the bridge does not register it",
      "the function \"Plus+\" of " + plugin +
          "plus cannot be called by a calculation (the name holds \"+\"); the bridge does not register it",
  };
  const std::vector<std::string> twoOfOneName = {
      "the functions \"JAR_SHARED\" of " + plugin + "shared and \"Jar_Shared\" of " +
          "com.kelvo.xplug.jartest.BaseFunctions.base have one name (letter case does not count); the bridge "
          "registers only one of them",
      "the functions \"Jar_Twice\" of " + plugin + "a and \"Jar_Twice\" of " + plugin +
          "b have one name (letter case does not count); the bridge registers only one of them",
  };
  const std::string builtin =
      "the function \"Upper\" of " + plugin +
      "upper has the name of FileMaker's own function Upper; the bridge does not register it";
  // Compared sorted, so the order in which writeJar finds the functions does not matter.
  const auto sorted = [](std::vector<std::string> warnings) {
    std::sort(warnings.begin(), warnings.end());
    return warnings;
  };

  // With the bridge merged in, as a plug-in jar has it, its list of FileMaker's functions counts too.
  JarOutcome outcome =
      writeJar(folder_ + "/plugin.jar", JarContents{manifest, {XPLUG_FUNCTION_CLASSES}, {XPLUG_BRIDGE_JAR}});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  std::vector<std::string> expected = refusedNames;
  expected.insert(expected.end(), twoOfOneName.begin(), twoOfOneName.end());
  expected.push_back(builtin);
  EXPECT_EQ(sorted(outcome.warnings), sorted(expected));

  // Without the bridge there is no list; the rest is found all the same.
  outcome = writeJar(folder_ + "/bare.jar", JarContents{manifest, {XPLUG_FUNCTION_CLASSES}, {}});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  expected = refusedNames;
  expected.insert(expected.end(), twoOfOneName.begin(), twoOfOneName.end());
  EXPECT_EQ(sorted(outcome.warnings), sorted(expected));

  // The command prints them on standard error and writes the jar.
  EXPECT_EQ(run(std::string("'") + XPLUG_JAR_COMMAND + "' '" + folder_ +
                "/command.jar' --manifest-entry Manifest-Version=1.0 --dir '" + XPLUG_FUNCTION_CLASSES +
                "' --jar '" + XPLUG_BRIDGE_JAR + "'"),
            0);
  // Each warning is printed as "xplug-jar: warning: " followed by its text and a newline, and the
  // command still exits 0 with the jar written.
  EXPECT_NE(readFile(errorFile()).find("xplug-jar: warning: " + builtin + "\n"), std::string::npos)
      << readFile(errorFile());
  EXPECT_TRUE(fs::exists(folder_ + "/command.jar"));
}
#endif

TEST_F(ToolsTest, JarCommandWritesTheManifestInTheOrderGiven) {
  const std::string jarCommand = XPLUG_JAR_COMMAND;
  const std::string output = folder_ + "/cmd.jar";
  // The value is everything after the first '=', so 'plugin-name=A = B' gives the key plugin-name
  // and the value "A = B", spaces kept.
  EXPECT_EQ(run("'" + jarCommand + "' '" + output +
                "' --manifest-entry Manifest-Version=1.0 --manifest-entry 'plugin-name=A = B' --jar '" +
                jar_ + "'"),
            0);
  const std::vector<JarEntry> entries = readJar(output);
  // The output holds the manifest and the merged jar's one file, a.txt.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, "Manifest-Version: 1.0\r\nplugin-name: A = B\r\n\r\n");
  EXPECT_EQ(entries[1].name, "a.txt");

  // A manifest entry with no '=' and a missing output path are usage errors, status 2; a key that
  // checkManifest refuses is a refusal, status 1.
  EXPECT_EQ(run("'" + jarCommand + "' '" + output + "' --manifest-entry no-equals-sign"), 2);
  EXPECT_EQ(run("'" + jarCommand + "'"), 2);
  EXPECT_NE(readFile(errorFile()).find("usage: xplug-jar"), std::string::npos);
  EXPECT_EQ(run("'" + jarCommand + "' '" + output + "' --manifest-entry 'bad key=v'"), 1);
  EXPECT_NE(readFile(errorFile()).find("must be 1 to 63"), std::string::npos);
}

}  // namespace
}  // namespace xplug::tools
