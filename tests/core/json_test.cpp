/*
 * Pins the exact bytes the JSON writer puts out, first for single strings, then for a whole object
 * built through chained field calls. Both tests compare complete output text, so a change in
 * spacing, field order or escape spelling fails them even where the JSON would still parse to the
 * same value.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"1.8.3", R"("1.8.3")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL needs no escape
      {"Ошибка! «1.8»", "\"Ошибка! «1.8»\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(core::json_string(c.in), c.out) << c.in;
}

TEST(JsonObject, FieldsInTheOrderAddedOnOneLine) {
  const std::optional<std::string> none;
  const std::optional<core::JsonObject> no_object;
  const std::string object =
      core::JsonObject()
          .field("action", "status")
          .field("os", true)
          .field("save", false)
          .field("number", -15)
          .field("branch", none)
          .field("build", std::optional<std::string>("1.8.3.2"))
          .field("refresh", no_object)
          .field("update",
                 std::optional(core::JsonObject().field("note", "код 1").field("number", 1)))
          .field("warnings", std::vector<std::string>{})
          .field("messages", std::vector<std::string>{"a", "b\n"})
          .field("quoted \"name\"", nullptr)
          .str();
  // An empty optional and nullptr both come out as null, an empty vector as [], and a nested
  // object is embedded without quotes. Keys are escaped just as values are.
  EXPECT_EQ(
      object,
      R"({"action":"status","os":true,"save":false,"number":-15,"branch":null,)"
      R"("build":"1.8.3.2","refresh":null,"update":{"note":"код 1","number":1},"warnings":[],)"
      R"("messages":["a","b\n"],"quoted \"name\"":null})");
  EXPECT_EQ(core::JsonObject().str(), "{}");
}

}  // namespace
