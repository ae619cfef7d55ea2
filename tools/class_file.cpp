/*
 * Parses a Java class file's bytes just far enough to list its constant pool's UTF-8 texts, or to
 * find its name, its superclass and the methods that carry the function annotation. A
 * bounds-checked Reader walks the bytes, and readConstantPool checks the magic number and fills a
 * ConstantPool, which both entry points build first. classFileFunctions then continues with the
 * same Reader through the header, interfaces, fields and methods. For each method it opens a
 * sub-reader over the RuntimeVisibleAnnotations attribute. Any failed read clears the reader's ok
 * flag, every later read then returns zero, and the entry points turn that into no result.
 */
#include "class_file.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace xplug::tools {
namespace {

constexpr char kFunctionAnnotation[] = "Lcom/kelvo/xplug/XFunction;";
constexpr uint32_t kStatic = 0x0008;
constexpr uint32_t kBridge = 0x0040;
constexpr uint32_t kSynthetic = 0x1000;
// Annotations nest; a file nesting them deeper than this is taken as damaged.
constexpr int kDeepestValue = 64;

// Constant pool tags the reader looks into.
constexpr uint32_t kUtf8 = 1;
constexpr uint32_t kClass = 7;

// A cursor over the class file's bytes; every read checks the length and fails by leaving `ok` false.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // Reads width bytes as a big-endian number: the bytes 00 11 read with a width of 2 give 17. The
  // at_ check keeps the subtraction from wrapping. Once ok is false, the reader returns 0 and no
  // longer moves.
  uint32_t read(size_t width) {
    if (!ok || at_ > bytes_.size() || bytes_.size() - at_ < width) {
      ok = false;
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += width;
    return value;
  }
  std::string text(size_t length) {
    if (!ok || bytes_.size() - at_ < length) {
      ok = false;
      return {};
    }
    std::string value(bytes_.substr(at_, length));
    at_ += length;
    return value;
  }
  void skip(size_t width) {
    if (!ok || bytes_.size() - at_ < width) {
      ok = false;
      return;
    }
    at_ += width;
  }

  // The next `length` bytes, as a reader of their own; this one goes past them.
  Reader part(size_t length) {
    // When too few bytes remain, the sub-reader is itself empty and already failed, so every read
    // on it fails too.
    Reader inner{std::string_view()};
    if (!ok || bytes_.size() - at_ < length) {
      ok = false;
      inner.ok = false;
      return inner;
    }
    inner.bytes_ = bytes_.substr(at_, length);
    at_ += length;
    return inner;
  }
  bool atEnd() const { return at_ == bytes_.size(); }

  bool ok = true;

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

struct ConstantPool {
  std::vector<uint32_t> tags;        // per index; 0 for an unusable slot
  std::vector<std::string> texts;    // per index, for Utf8 entries
  std::vector<uint32_t> references;  // per index, for Class entries: the index of the name
  // Every Utf8 text in pool order, duplicates included.
  std::vector<std::string> allTexts;

  // Index 0, an index out of range and the unused second slot of an 8-byte entry all have a tag
  // other than Utf8, so each gives null.
  const std::string* utf8(uint32_t index) const {
    return index < tags.size() && tags[index] == kUtf8 ? &texts[index] : nullptr;
  }
  const std::string* className(uint32_t index) const {
    // A class entry holds only the index of its name, which is then looked up as a Utf8 text.
    return index < tags.size() && tags[index] == kClass ? utf8(references[index]) : nullptr;
  }
};

// Reads the header and the constant pool; none when the data is no class file.
std::optional<ConstantPool> readConstantPool(Reader& in) {
  if (in.read(4) != 0xCAFEBABEu) return std::nullopt;
  in.skip(4);  // minor and major version
  // The pool count is one more than the number of slots in use, because index 0 is never used; the
  // loop therefore starts at 1.
  const uint32_t count = in.read(2);
  if (!in.ok) return std::nullopt;
  ConstantPool pool;
  pool.tags.assign(count, 0);
  pool.texts.resize(count);
  pool.references.assign(count, 0);
  for (uint32_t index = 1; index < count; ++index) {
    const uint32_t tag = in.read(1);
    if (!in.ok) return std::nullopt;
    pool.tags[index] = tag;
    switch (tag) {
      case kUtf8: {  // a length and the text's modified UTF-8 bytes
        pool.texts[index] = in.text(in.read(2));
        pool.allTexts.push_back(pool.texts[index]);
        break;
      }
      case 5:  // Long and Double take two slots of the pool
      case 6:
        in.skip(8);
        // The second slot is skipped and keeps tag 0. An 8-byte entry at index 5 means the next
        // entry is at index 7.
        ++index;
        break;
      case 3:
      case 4:
      case 9:
      case 10:
      case 11:
      case 12:
      case 17:
      case 18:
        in.skip(4);
        break;
      case 15:
        in.skip(3);
        break;
      case kClass:
        pool.references[index] = in.read(2);
        break;
      case 8:
      case 16:
      case 19:
      case 20:
        in.skip(2);
        break;
      default:
        // An unknown tag has no known width, so the rest of the pool cannot be found and the whole
        // file is refused.
        return std::nullopt;
    }
    if (!in.ok) return std::nullopt;
  }
  return pool;
}

void skipElementValue(Reader& in, int depth);

void skipAnnotation(Reader& in, int depth) {
  in.skip(2);  // type
  for (uint32_t pairs = in.read(2); in.ok && pairs > 0; --pairs) {
    in.skip(2);  // element name
    skipElementValue(in, depth + 1);
  }
}

void skipElementValue(Reader& in, int depth) {
  if (depth > kDeepestValue) {
    in.ok = false;
    return;
  }
  // The tag letter sets the width: constant and class values hold one 2-byte index, and 'e' holds
  // two of them.
  switch (in.read(1)) {
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'I':
    case 'J':
    case 'S':
    case 'Z':
    case 's':
    case 'c':
      in.skip(2);
      break;
    case 'e':
      in.skip(4);
      break;
    case '@':
      skipAnnotation(in, depth);
      break;
    case '[':
      for (uint32_t values = in.read(2); in.ok && values > 0; --values) skipElementValue(in, depth + 1);
      break;
    default:
      in.ok = false;
  }
}

// The name element of the method's function annotation, when the attribute holds one.
std::optional<std::string> functionNameIn(Reader& in, const ConstantPool& pool) {
  std::optional<std::string> found;
  for (uint32_t count = in.read(2); in.ok && count > 0; --count) {
    const std::string* type = pool.utf8(in.read(2));
    const bool isFunction = type != nullptr && *type == kFunctionAnnotation;
    for (uint32_t pairs = in.read(2); in.ok && pairs > 0; --pairs) {
      const std::string* element = pool.utf8(in.read(2));
      if (isFunction && element != nullptr && *element == "name") {
        // The name element must be a string constant. Any other kind fails the whole read.
        if (in.read(1) != 's') {
          in.ok = false;
          break;
        }
        const std::string* value = pool.utf8(in.read(2));
        if (value == nullptr) in.ok = false;
        // When several function annotations give a name, the last one read wins.
        if (in.ok) found = *value;
      } else {
        skipElementValue(in, 1);
      }
    }
  }
  return found;
}

}  // namespace

// Only the header and the constant pool are checked; the rest of the file is not read.
std::optional<std::vector<std::string>> classFileTexts(const std::string& classFile) {
  Reader in(classFile);
  std::optional<ConstantPool> pool = readConstantPool(in);
  if (!pool) return std::nullopt;
  return std::move(pool->allTexts);
}

std::optional<ClassFunctions> classFileFunctions(const std::string& classFile) {
  Reader in(classFile);
  const std::optional<ConstantPool> pool = readConstantPool(in);
  if (!pool) return std::nullopt;
  ClassFunctions result;
  in.skip(2);  // access flags
  const std::string* name = pool->className(in.read(2));
  const uint32_t superIndex = in.read(2);
  const std::string* superclass = pool->className(superIndex);
  // A superclass index of 0 means none and is accepted. Any other index must name a class entry.
  if (!in.ok || name == nullptr || (superIndex != 0 && superclass == nullptr)) return std::nullopt;
  result.className = *name;
  if (superclass != nullptr && *superclass != "java/lang/Object") result.superclass = *superclass;
  in.skip(2 * static_cast<size_t>(in.read(2)));  // interfaces
  // Each attribute is a 2-byte name index and a 4-byte length, followed by that many bytes.
  const auto skipAttributes = [&in] {
    for (uint32_t count = in.read(2); in.ok && count > 0; --count) {
      in.skip(2);
      in.skip(in.read(4));
    }
  };
  for (uint32_t fields = in.read(2); in.ok && fields > 0; --fields) {
    // A field's access flags, name index and descriptor index take 6 bytes in all.
    in.skip(6);
    skipAttributes();
  }
  for (uint32_t methods = in.read(2); in.ok && methods > 0; --methods) {
    const uint32_t access = in.read(2);
    const std::string* method = pool->utf8(in.read(2));
    const std::string* descriptor = pool->utf8(in.read(2));
    if (method == nullptr || descriptor == nullptr) return std::nullopt;
    for (uint32_t count = in.read(2); in.ok && count > 0; --count) {
      const std::string* attribute = pool->utf8(in.read(2));
      const uint32_t length = in.read(4);
      if (attribute == nullptr || *attribute != "RuntimeVisibleAnnotations") {
        in.skip(length);
        continue;
      }
      // The sub-reader limits parsing to the attribute's length, and the outer reader moves past
      // the attribute whatever the parse does.
      Reader annotations = in.part(length);
      std::optional<std::string> function = functionNameIn(annotations, *pool);
      // A failed parse, or bytes left over in the attribute, marks the whole file as damaged.
      if (!annotations.ok || !annotations.atEnd()) return std::nullopt;
      // Methods marked bridge or synthetic are left out even when they carry the annotation.
      if (function && (access & (kBridge | kSynthetic)) == 0) {
        result.functions.push_back({*method, *descriptor, (access & kStatic) != 0, std::move(*function)});
      }
    }
  }
  if (!in.ok) return std::nullopt;
  return result;
}

}  // namespace xplug::tools
