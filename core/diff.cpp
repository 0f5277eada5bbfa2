#include "core/diff.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace core {

namespace {

constexpr int kContext = 3;

// The lines of `text`, each with its line feed (the last may have none).
std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> out;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    out.push_back(std::string_view(text).substr(start, next - start));
    start = next;
  }
  return out;
}

std::string text_of(const FileState& state) {
  switch (state.kind) {
    case FileState::Kind::None:
      return "";
    case FileState::Kind::Regular:
      return state.content;
    case FileState::Kind::Link:
      return "-> " + state.content + "\n";
  }
  return "";
}

enum class Op { Same, Remove, Add };

// The shortest edit from `a` to `b` (Myers' algorithm): for each line of
// either, whether it stays, goes or comes, in order. Past `max_d` edits it
// gives up on matching and replaces the rest whole: a diff of two large
// files that share little is still a correct diff.
std::vector<Op> edits(const std::vector<std::string_view>& a,
                      const std::vector<std::string_view>& b) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int max_d = std::min(n + m, 2000);
  const int offset = max_d + 1;
  std::vector<int> v(2 * max_d + 3, 0);
  std::vector<std::vector<int>> trace;
  int found = -1;
  for (int d = 0; d <= max_d && found < 0; ++d) {
    trace.push_back(v);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                  ? v[offset + k + 1]
                  : v[offset + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) {
    std::vector<Op> whole(n, Op::Remove);
    whole.insert(whole.end(), m, Op::Add);
    return whole;
  }
  // Back from the end along the path the trace recorded.
  std::vector<Op> ops;
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& w = trace[d];
    const int k = x - y;
    const bool down = k == -d || (k != d && w[offset + k - 1] < w[offset + k + 1]);
    const int prev_k = down ? k + 1 : k - 1;
    const int prev_x = w[offset + prev_k];
    const int prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) ops.push_back(Op::Same), --x, --y;
    ops.push_back(down ? Op::Add : Op::Remove);
    x = prev_x;
    y = prev_y;
  }
  while (x > 0 && y > 0) ops.push_back(Op::Same), --x, --y;
  std::reverse(ops.begin(), ops.end());
  return ops;
}

void put_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// "A,B" as a hunk header counts: the start, then the length unless it is 1
// (an empty range starts at the line before it).
std::string range(int start, int length) {
  if (length == 1) return std::to_string(start + 1);
  return std::to_string(length == 0 ? start : start + 1) + "," + std::to_string(length);
}

}  // namespace

std::string unified_diff(const std::string& path, const FileState& before, const FileState& after) {
  const std::string old_text = text_of(before), new_text = text_of(after);
  if (before.kind == after.kind && old_text == new_text) return "";
  const std::vector<std::string_view> a = lines_of(old_text), b = lines_of(new_text);
  const std::vector<Op> ops = edits(a, b);

  std::string out = "--- " + (before.kind == FileState::Kind::None ? "/dev/null" : path) + "\n";
  out += "+++ " + (after.kind == FileState::Kind::None ? "/dev/null" : path) + "\n";
  // Each hunk: the changes within 2 * kContext lines of each other, with
  // kContext lines of context around them.
  const size_t count = ops.size();
  size_t i = 0;
  while (i < count) {
    while (i < count && ops[i] == Op::Same) ++i;
    if (i == count) break;
    size_t start = i >= kContext ? i - kContext : 0;
    size_t end = i;
    for (size_t same = 0; end < count; ++end) {
      same = ops[end] == Op::Same ? same + 1 : 0;
      if (same > 2 * kContext) {
        end = end + 1 - same + kContext;
        break;
      }
    }
    if (end == count) {
      // The tail: at most kContext lines of context after the last change.
      size_t trailing = 0;
      while (trailing < count - start && ops[count - 1 - trailing] == Op::Same) ++trailing;
      end = count - trailing + std::min<size_t>(trailing, kContext);
    }
    // Where the hunk starts in either file.
    int old_start = 0, new_start = 0;
    for (size_t j = 0; j < start; ++j) {
      if (ops[j] != Op::Add) ++old_start;
      if (ops[j] != Op::Remove) ++new_start;
    }
    int old_len = 0, new_len = 0;
    for (size_t j = start; j < end; ++j) {
      if (ops[j] != Op::Add) ++old_len;
      if (ops[j] != Op::Remove) ++new_len;
    }
    out += "@@ -" + range(old_start, old_len) + " +" + range(new_start, new_len) + " @@\n";
    int ai = old_start, bi = new_start;
    for (size_t j = start; j < end; ++j) {
      if (ops[j] == Op::Same) put_line(out, ' ', a[ai++]), ++bi;
      if (ops[j] == Op::Remove) put_line(out, '-', a[ai++]);
      if (ops[j] == Op::Add) put_line(out, '+', b[bi++]);
    }
    i = end;
  }
  return out;
}

}  // namespace core
