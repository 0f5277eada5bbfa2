#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// A JSON object as korvinet-apply prints it: its fields in the order they are
// added, on one line, strings as they are (valid UTF-8: displayable_utf8)
// with only what JSON requires escaped.
class JsonObject {
 public:
  JsonObject& field(std::string_view name, std::string_view value);
  JsonObject& field(std::string_view name, const std::string& value) {
    return field(name, std::string_view(value));
  }
  JsonObject& field(std::string_view name, const char* value) {
    return field(name, std::string_view(value));
  }
  JsonObject& field(std::string_view name, const std::optional<std::string>& value);  // null: none
  JsonObject& field(std::string_view name, const std::vector<std::string>& values);
  JsonObject& field(std::string_view name, const std::optional<JsonObject>& value);  // null: none
  JsonObject& field(std::string_view name, const std::vector<JsonObject>& values);
  JsonObject& field(std::string_view name, bool value);
  JsonObject& field(std::string_view name, int value);
  JsonObject& field(std::string_view name, std::nullptr_t);

  std::string str() const { return "{" + body_ + "}"; }

 private:
  JsonObject& raw(std::string_view name, std::string_view value);
  std::string body_;
};

// VALUE when GIVEN, else none (null in the JSON).
inline std::optional<std::string> only_if(bool given, std::string value) {
  if (!given) return std::nullopt;
  return value;
}

// TEXT as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace core
