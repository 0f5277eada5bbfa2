/*
 * Builds JSON text by appending: each typed field overload turns its value into JSON and ends in
 * raw, which escapes the name and adds the pair to body_. The value given to raw is copied
 * unescaped, so it must be valid JSON already. Names are not checked for duplicates.
 */
#include "core/json.h"

namespace core {

std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out + '"';
}

JsonObject& JsonObject::raw(std::string_view name, std::string_view value) {
  // An empty body_ means no field yet, so the first one gets no comma.
  if (!body_.empty()) body_ += ',';
  body_ += json_string(name);
  body_ += ':';
  body_ += value;
  return *this;
}

JsonObject& JsonObject::field(std::string_view name, std::string_view value) {
  return raw(name, json_string(value));
}

JsonObject& JsonObject::field(std::string_view name, const std::optional<std::string>& value) {
  // An absent value is written as null, not left out.
  return value ? field(name, *value) : field(name, nullptr);
}

JsonObject& JsonObject::field(std::string_view name, const std::vector<std::string>& values) {
  std::string array = "[";
  for (const std::string& v : values) {
    // Size 1 is the opening bracket alone; an empty vector gives [].
    if (array.size() > 1) array += ',';
    array += json_string(v);
  }
  return raw(name, array + "]");
}

JsonObject& JsonObject::field(std::string_view name, const std::optional<JsonObject>& value) {
  return value ? raw(name, value->str()) : field(name, nullptr);
}

JsonObject& JsonObject::field(std::string_view name, const std::vector<JsonObject>& values) {
  std::string list = "[";
  // Elements are JSON already, so they are joined without escaping.
  for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + values[i].str();
  return raw(name, list + "]");
}

JsonObject& JsonObject::field(std::string_view name, bool value) {
  return raw(name, value ? "true" : "false");
}

JsonObject& JsonObject::field(std::string_view name, int value) {
  return raw(name, std::to_string(value));
}

JsonObject& JsonObject::field(std::string_view name, std::nullptr_t) { return raw(name, "null"); }

}  // namespace core
