#pragma once

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

/// A shared fixture from tests/fixtures (old.list, stable.list,
/// frozen-BRANCH.list).
inline std::string fixture(const std::string& name) {
  return read_file(std::string(KORVINET_FIXTURES) + "/" + name);
}

/// The list every simulated host starts with (tools/testbed/simhost).
inline const std::string kOldList = fixture("old.list");

/// The list an activation must write for stable ("") or a frozen branch;
/// with `mirror`, at that site mirror's address instead of the vendor's.
inline std::string expected_list(const std::string& branch, const std::string& mirror = "") {
  std::string list = fixture(branch.empty() ? "stable.list" : "frozen-" + branch + ".list");
  const std::string vendor = "https://dl.astralinux.ru/astra";
  if (!mirror.empty())
    for (size_t at; (at = list.find(vendor)) != std::string::npos;)
      list.replace(at, vendor.size(), mirror);
  return list;
}

/// A fact of the simulated host (tools/testbed/host.facts): its release, build...
inline std::string host_fact(const std::string& name) {
  std::istringstream in(
      read_file(std::string(KORVINET_FIXTURES) + "/../../tools/testbed/host.facts"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.compare(0, name.size() + 1, name + "=") != 0)
      continue;
    std::string value = line.substr(name.size() + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  throw std::invalid_argument("no host fact " + name);
}

/// The texts of tests/fixtures/messages.txt by name, placeholders unfilled.
inline std::map<std::string, std::string> message_texts() {
  std::map<std::string, std::string> texts;
  std::istringstream in(fixture("messages.txt"));
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    std::string text;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        text += line[i + 1] == 'n' ? '\n' : line[i + 1];
        ++i;
      } else {
        text += line[i];
      }
    }
    texts[line.substr(0, tab)] = text;
  }
  return texts;
}

/// The message `name` as the user must read it, each {placeholder} filled
/// from `values`.
inline std::string message(const std::string& name,
                           const std::map<std::string, std::string>& values = {}) {
  static const std::map<std::string, std::string> texts = message_texts();
  const auto found = texts.find(name);
  if (found == texts.end()) throw std::invalid_argument("no message " + name);
  std::string text = found->second;
  for (const auto& [key, value] : values) {
    const std::string placeholder = "{" + key + "}";
    const size_t at = text.find(placeholder);
    if (at == std::string::npos) throw std::invalid_argument(name + " has no " + placeholder);
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace testing_support
