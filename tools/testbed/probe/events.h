#pragma once

#include <string>

namespace probe {

/// Events go to `path` (appended), or stay on standard error without one.
void open_events(const char* path);

/// One event line: its kind, then TAB-separated key=value fields, with
/// backslash, TAB, CR and LF escaped as \\ \t \r \n; written and flushed when
/// the line goes out of scope.
struct Line {
  std::string text;
  explicit Line(const char* kind) : text(kind) {}
  Line& operator()(const char* key, const std::string& value);
  Line& operator()(const char* key, long value) { return (*this)(key, std::to_string(value)); }
  ~Line();
};

/// Milliseconds since the epoch, for events that others compare with.
long now_ms();

}  // namespace probe
