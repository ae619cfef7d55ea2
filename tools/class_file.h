// Reads what the jar writer checks in a Java class file: the texts of its constant pool, its name and
// superclass, and the methods annotated as plug-in functions with their function names. Used by the
// jar writer and its tests; any thread.
#ifndef XPLUG_TOOLS_CLASS_FILE_H
#define XPLUG_TOOLS_CLASS_FILE_H

#include <optional>
#include <string>
#include <vector>

namespace xplug::tools {

// One method with the bridge's function annotation.
struct AnnotatedMethod {
  std::string method;      // the method's name
  std::string descriptor;  // its descriptor, such as "(Ljava/lang/String;)V"
  bool isStatic = false;
  std::string function;  // the annotation's name element, in the class file's modified UTF-8
};

struct ClassFunctions {
  std::string className;   // with '/' between the package's parts
  std::string superclass;  // empty for java/lang/Object
  std::vector<AnnotatedMethod> functions;
};

// The texts (CONSTANT_Utf8 entries) of a class file's constant pool: every string literal and
// compile-time constant the class uses is among them. None when the data is no class file.
std::optional<std::vector<std::string>> classFileTexts(const std::string& classFile);
// The class's name, superclass and annotated methods (compiler-made bridge and synthetic methods left
// out). None when the data is no class file or is damaged.
std::optional<ClassFunctions> classFileFunctions(const std::string& classFile);

}  // namespace xplug::tools

#endif  // XPLUG_TOOLS_CLASS_FILE_H
