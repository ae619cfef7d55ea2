/*
 * Splits a checks-file line into its calculation and expected result, and shortens long UTF-8
 * texts for reports.
 */
#include "fmsim_checks.h"

namespace fmsim {
namespace {

constexpr std::string_view kArrow = "=>";
constexpr std::string_view kEscapedArrow = "\\=>";

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::optional<CheckLine> parseCheckLine(std::string_view line) {
  size_t arrow = line.rfind(kArrow);
  // Passes over every "=>" preceded by a backslash, searching leftward. For "a => b \=> c" the
  // escaped arrow is skipped and the split falls at index 2.
  while (arrow != std::string_view::npos && arrow > 0 && line[arrow - 1] == '\\') {
    // When arrow is 1, the backslash sits at index 0, so nothing further left can match.
    arrow = arrow == 1 ? std::string_view::npos : line.rfind(kArrow, arrow - 2);
  }
  if (arrow == std::string_view::npos) return std::nullopt;
  CheckLine parsed{trimmed(line.substr(0, arrow)), trimmed(line.substr(arrow + kArrow.size()))};
  // Only the expected part is unescaped; the calculation keeps its backslashes.
  for (size_t at = parsed.expected.find(kEscapedArrow); at != std::string::npos;
       at = parsed.expected.find(kEscapedArrow, at + kArrow.size())) {
    // Erasing the backslash leaves a two-byte "=>", so the next search starts just past it.
    parsed.expected.erase(at, 1);
  }
  return parsed;
}

std::string shortenedForDisplay(std::string_view utf8, size_t limit) {
  size_t characters = 0;
  size_t cut = utf8.size();
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (isContinuationByte(utf8[i])) continue;
    // cut records the byte where character number limit + 1 begins, so a cut never splits a
    // multi-byte character.
    if (characters == limit) cut = i;
    ++characters;
  }
  if (characters <= limit) return std::string(utf8);
  return std::string(utf8.substr(0, cut)) + "\u2026 (" + std::to_string(characters) + " characters)";
}

}  // namespace fmsim
