#include "core/entries.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "core/owned.h"
#include "core/replace_file.h"
#include "core/sources.h"

namespace core {

namespace {

// What marks the program's own changes, so that they can be undone.
constexpr std::string_view kCommented = "# korvinet-disabled: ";
constexpr std::string_view kStanzaMark = "# korvinet-disabled-stanza";
constexpr std::string_view kDisabled = "Enabled: no";

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines, bool final_newline) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_newline) out += '\n';
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool lower_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The names APT reads in sources.list.d (and how): others it ignores.
enum class Format { None, OneLine, Deb822 };
Format format_of(std::string_view name) {
  if (name.empty()) return Format::None;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return Format::None;
  if (name.ends_with(".list")) return Format::OneLine;
  if (name.ends_with(".sources")) return Format::Deb822;
  return Format::None;
}

// An entry points at the vendor's repositories when its address is at the
// vendor's address or the mirror's, as APT reads addresses.
void classify(OtherEntry& entry, std::string_view mirror) {
  for (const std::string_view base : {VendorRepositoryUrl, mirror}) {
    if (base.empty()) continue;
    if (auto place = place_at(entry.uri, base)) {
      entry.vendor = true;
      entry.subtree = std::move(*place);
      return;
    }
  }
}

// A yes-or-no field as APT reads it (its StringToBool): 0, no, false,
// without, off and disable are false; 1, yes, true, with, on and enable
// true, in any case; anything else is `otherwise`.
bool apt_bool(std::string_view value, bool otherwise) {
  for (const std::string_view no : {"0", "no", "false", "without", "off", "disable"})
    if (lower_equal(value, no)) return false;
  for (const std::string_view yes : {"1", "yes", "true", "with", "on", "enable"})
    if (lower_equal(value, yes)) return true;
  return otherwise;
}

// A one-line entry: "deb [options] URI SUITE [COMPONENT...]", comments cut.
std::optional<std::string> one_line_uri(std::string_view line) {
  line = trim(line.substr(0, line.find('#')));
  std::vector<std::string_view> w = words(line);
  if (w.empty() || (w[0] != "deb" && w[0] != "deb-src")) return std::nullopt;
  size_t i = 1;
  if (i < w.size() && w[i].starts_with('[')) {
    while (i < w.size() && !w[i].ends_with(']')) ++i;
    ++i;
  }
  if (i >= w.size()) return std::nullopt;
  return std::string(w[i]);
}

// The stanzas of a deb822 file: each one's first line and its fields.
struct Stanza {
  size_t first = 0;                                        // index of its first line
  std::map<std::string, std::string, std::less<>> fields;  // names lower case
  size_t enabled_line = std::string::npos;                 // its Enabled field's line
};

// As APT's deb822 reader: only an empty line ends a stanza; one of white
// space alone continues the field before it.
std::vector<Stanza> stanzas(const std::vector<std::string>& lines) {
  std::vector<Stanza> out;
  std::optional<Stanza> current;
  std::string last;
  for (size_t i = 0; i <= lines.size(); ++i) {
    const bool blank = i == lines.size() || lines[i].empty() || lines[i] == "\r";
    if (blank) {
      if (current) out.push_back(std::move(*current));
      current.reset();
      last.clear();
      continue;
    }
    const std::string& line = lines[i];
    if (line.starts_with('#')) continue;
    if (!current) current.emplace(Stanza{i, {}, std::string::npos});
    if (line[0] == ' ' || line[0] == '\t') {
      if (!last.empty() && !trim(line).empty())
        current->fields[last] += " " + std::string(trim(line));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name(trim(std::string_view(line).substr(0, colon)));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    current->fields[name] = std::string(trim(std::string_view(line).substr(colon + 1)));
    if (name == "enabled") current->enabled_line = i;
    last = name;
  }
  return out;
}

bool stanza_enabled(const Stanza& s) {
  const auto found = s.fields.find("enabled");
  return found == s.fields.end() || apt_bool(found->second, true);
}

std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names;
  const Owned<DIR, ::closedir> listing(::opendir(dir.c_str()));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get()))
    if (format_of(entry->d_name) != Format::None) names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<OtherEntry> other_entries(const std::string& dir, std::string_view mirror,
                                      std::vector<UnreadFile>* unread) {
  std::vector<OtherEntry> found;
  for (const std::string& name : sorted_names(dir)) {
    const std::string path = dir + "/" + name;
    std::string text;
    // APT reads regular files (through links) and passes over the rest: a
    // device, a pipe, a folder, a dangling link.
    if (const int error = read_whole_file(path, text)) {
      if (unread && error != EINVAL && error != EISDIR && error != ENOENT)
        unread->push_back({path, error});
      continue;
    }
    const std::vector<std::string> lines = split_lines(text);
    if (format_of(name) == Format::OneLine) {
      for (size_t i = 0; i < lines.size(); ++i)
        if (const auto uri = one_line_uri(lines[i])) {
          OtherEntry entry{path, static_cast<int>(i + 1), *uri, false, false, ""};
          classify(entry, mirror);
          found.push_back(std::move(entry));
        }
      continue;
    }
    for (const Stanza& s : stanzas(lines)) {
      const auto uris = s.fields.find("uris");
      if (uris == s.fields.end() || !stanza_enabled(s)) continue;
      const std::vector<std::string_view> each = words(uris->second);
      if (each.empty()) continue;
      OtherEntry entry{path, static_cast<int>(s.first + 1), std::string(each.front()), true, false,
                       ""};
      // A stanza counts as the vendor's when any of its addresses is.
      for (const std::string_view uri : each) {
        OtherEntry one{path, entry.line, std::string(uri), true, false, ""};
        classify(one, mirror);
        if (one.vendor) {
          entry = one;
          break;
        }
      }
      found.push_back(std::move(entry));
    }
  }
  return found;
}

std::vector<EntryFileChange> disabling(const std::vector<OtherEntry>& entries) {
  std::map<std::string, std::vector<int>> by_file;
  for (const OtherEntry& e : entries)
    if (e.vendor) by_file[e.file].push_back(e.line);
  std::vector<EntryFileChange> changes;
  for (const auto& [file, starts] : by_file) {
    EntryFileChange change{file, "", ""};
    if (read_whole_file(file, change.before) != 0) continue;
    std::vector<std::string> lines = split_lines(change.before);
    const bool final_newline = change.before.ends_with('\n');
    if (format_of(file.substr(file.rfind('/') + 1)) == Format::OneLine) {
      for (const int line : starts) lines[line - 1] = std::string(kCommented) + lines[line - 1];
    } else {
      // From the last stanza up, so that the lines added keep the others' places.
      std::vector<Stanza> all = stanzas(lines);
      std::reverse(all.begin(), all.end());
      for (const Stanza& s : all) {
        if (std::find(starts.begin(), starts.end(), static_cast<int>(s.first + 1)) == starts.end())
          continue;
        if (s.enabled_line != std::string::npos)
          lines[s.enabled_line] = std::string(kCommented) + lines[s.enabled_line];
        lines.insert(lines.begin() + static_cast<long>(s.first),
                     {std::string(kStanzaMark), std::string(kDisabled)});
      }
    }
    change.after = join_lines(lines, final_newline);
    if (change.after != change.before) changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace core
