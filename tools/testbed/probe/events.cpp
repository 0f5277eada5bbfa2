/*
 * Collects one line of text in memory per Line object and writes it to a single shared stream in
 * the destructor, so the output of a temporary Line comes at the end of its full expression.
 */
#include "events.h"

#include <glib.h>

#include <cstdio>

namespace probe {

namespace {

FILE* out = stderr;

std::string escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

void open_events(const char* path) {
  if (!path) return;
  // If the file cannot be opened, events keep going to the stream in use.
  if (FILE* f = std::fopen(path, "a")) out = f;
}

Line& Line::operator()(const char* key, const std::string& value) {
  text += '\t';
  // The key is not escaped, so it must hold no TAB, line break or '='.
  text += key;
  text += '=';
  text += escape(value);
  return *this;
}

Line::~Line() {
  std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
}

long now_ms() { return static_cast<long>(g_get_real_time() / 1000); }

}  // namespace probe
