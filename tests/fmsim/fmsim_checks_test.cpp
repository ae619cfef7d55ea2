// fmsim's reading of a checks file's lines and the shortened form of long texts in its reports.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fmsim_checks.h"

namespace xplug::testing {
namespace {

TEST(FmsimChecks, ALineSplitsAtItsLastArrowThatIsNotEscaped) {
  struct Case {
    std::string line;
    std::optional<fmsim::CheckLine> parsed;
  };
  const Case cases[] = {
      {"1 + 1 => 2", fmsim::CheckLine{"1 + 1", "2"}},
      {"  Upper(\"a\")=>A  ", fmsim::CheckLine{"Upper(\"a\")", "A"}},
      // An arrow inside the calculation, as files have always been able to write it; the last one splits.
      {"\"a => b\" => x", fmsim::CheckLine{"\"a => b\"", "x"}},
      {"\"a => b\" => a => b", fmsim::CheckLine{"\"a => b\" => a", "b"}},
      // An expected value holding an arrow writes it "\=>".
      {"\"a=>b\" => a\\=>b", fmsim::CheckLine{"\"a=>b\"", "a=>b"}},
      {"\"=>=>\" => \\=>\\=>", fmsim::CheckLine{"\"=>=>\"", "=>=>"}},
      {"\"x\" => \\=>", fmsim::CheckLine{"\"x\"", "=>"}},
      {"1 =>", fmsim::CheckLine{"1", ""}},
      {"no arrow", std::nullopt},
      {"only \\=> escaped", std::nullopt},
      {"\\=>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<fmsim::CheckLine> parsed = fmsim::parseCheckLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->calculation, c.parsed->calculation);
    EXPECT_EQ(parsed->expected, c.parsed->expected);
  }
}

TEST(FmsimChecks, LongTextsAreShownByTheirStartAndLength) {
  EXPECT_EQ(fmsim::shortenedForDisplay("abc", 3), "abc");
  EXPECT_EQ(fmsim::shortenedForDisplay("abcd", 3), "abc\u2026 (4 characters)");
  EXPECT_EQ(fmsim::shortenedForDisplay(std::string(1 << 20, 'x')),
            std::string(fmsim::kShownCharacters, 'x') + "\u2026 (1048576 characters)");
  // Characters, not bytes: a character of several bytes is never cut.
  EXPECT_EQ(fmsim::shortenedForDisplay("\u00e9\u00e9\u20ac\u20ac", 3),
            "\u00e9\u00e9\u20ac\u2026 (4 characters)");
  EXPECT_EQ(fmsim::shortenedForDisplay("\u00e9\u00e9\u20ac", 3), "\u00e9\u00e9\u20ac");
}

}  // namespace
}  // namespace xplug::testing
