#pragma once

#include <map>
#include <string>

namespace testing_support {

/// The fields of an audit line (" name=value" or " name=\"a quoted value\""),
/// by name and without the quotes; a name given twice maps to "(twice)". A
/// quoted value is taken whole, so " name=..." inside it is no field.
inline std::map<std::string, std::string> audit_fields(const std::string& line) {
  const auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::map<std::string, std::string> out;
  size_t at = 0;
  while ((at = line.find(' ', at)) != std::string::npos) {
    size_t equals = at + 1;
    while (equals < line.size() && word(line[equals])) ++equals;
    if (equals == at + 1 || equals + 1 >= line.size() || line[equals] != '=') {
      ++at;
      continue;
    }
    const std::string name = line.substr(at + 1, equals - at - 1);
    const size_t start = equals + 1;
    const size_t close = line[start] == '"' ? line.find('"', start + 1) : std::string::npos;
    std::string value;
    if (close != std::string::npos) {
      value = line.substr(start + 1, close - start - 1);
      at = close + 1;
    } else {
      size_t end = start;
      while (end < line.size() && !space(line[end])) ++end;
      if (end == start) {
        ++at;
        continue;
      }
      value = line.substr(start, end - start);
      at = end;
    }
    if (!out.emplace(name, value).second) out[name] = "(twice)";
  }
  return out;
}

}  // namespace testing_support
