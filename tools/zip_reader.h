// The owner of a zip archive opened for reading (a jar), for the jar tools: closed when the owner goes.
#ifndef XPLUG_TOOLS_ZIP_READER_H
#define XPLUG_TOOLS_ZIP_READER_H

#include <unzip.h>

#include <string>

namespace xplug::tools {

class ZipReader {
 public:
  // Null get() when the file cannot be opened as a zip archive.
  explicit ZipReader(const std::string& path) : zip_(unzOpen(path.c_str())) {}
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader() {
    if (zip_ != nullptr) unzClose(zip_);
  }
  unzFile get() const { return zip_; }

 private:
  unzFile zip_;
};

}  // namespace xplug::tools

#endif  // XPLUG_TOOLS_ZIP_READER_H
