// The lines of a checks file ("CALCULATION => EXPECTED") as fmsim reads them, and the shortened form in
// which fmsim shows a long calculation or value. Pure functions; any thread.
#ifndef FMSIM_FMSIM_CHECKS_H
#define FMSIM_FMSIM_CHECKS_H

#include <optional>
#include <string>
#include <string_view>

namespace fmsim {

struct CheckLine {
  std::string calculation;
  std::string expected;  // with every "\=>" read as "=>"
};

// Splits a line (without its line end, the file's byte-order mark removed) at its last "=>" that has no
// backslash before it; blanks around each part are dropped. Nothing when the line holds no such "=>".
std::optional<CheckLine> parseCheckLine(std::string_view line);

// The UTF-8 byte-order mark some editors write at the start of a file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A text as fmsim prints it in a report: whole up to `limit` characters, otherwise its first `limit`
// characters, "…" and its length, as in "abc… (1048576 characters)". Characters are UTF-8's.
inline constexpr size_t kShownCharacters = 200;
std::string shortenedForDisplay(std::string_view utf8, size_t limit = kShownCharacters);

}  // namespace fmsim

#endif  // FMSIM_FMSIM_CHECKS_H
