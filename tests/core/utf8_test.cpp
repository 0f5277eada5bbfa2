#include "core/utf8.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

TEST(DisplayableUtf8, KeepsValidTextAndReplacesEachBadByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"1.8.3", "1.8.3"},
      {"Версия ОС: 1.8", "Версия ОС: 1.8"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // 4-byte sequence
      {"a\xFF"
       "b",
       std::string("a") + R + "b"},
      {"\xC3", R},  // truncated at the end
      {"\xD0"
       "1",
       std::string(R) + "1"},                                            // truncated before ASCII
      {"\xC0\x80", std::string(R) + R},                                  // overlong NUL
      {"\xE0\x80\xAF", std::string(R) + R + R},                          // overlong
      {"\xED\xA0\x80", std::string(R) + R + R},                          // surrogate
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},                  // beyond U+10FFFF
      {std::string("a\0b", 3), std::string("a") + R + "b"},              // NUL cannot reach a label
      {"\xCF\xF0\xE8\xE2\xE5\xF2", std::string(R) + R + R + R + R + R},  // CP1251 text
  };
  for (const Case& c : cases) EXPECT_EQ(core::displayable_utf8(c.in), c.out) << c.in;
}

}  // namespace
