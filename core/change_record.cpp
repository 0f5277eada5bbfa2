/*
 * Turns a ChangeRecord into text and back, and loads one from disk. The text is a magic line, the
 * action, state and time, the choice, a group of fields for each file, and a closing "end". Free
 * content has its length in front, so it may hold line feeds or lines that look like fields. The
 * parser takes the fields in exactly the order the writer puts them, so the two must be changed
 * together. A deviation gives no record at all, rather than part of one.
 */
#include "core/change_record.h"

#include <cerrno>
#include <charconv>

namespace core {

namespace {

// The line feed belongs to the magic, so a first line of "korvinet-change 10" does not match.
constexpr std::string_view kMagic = "korvinet-change 1\n";

const char* action_name(ChangeRecord::Action action) {
  return action == ChangeRecord::Action::Activate ? "activate" : "restore";
}

// A field: its name, its length and its bytes on the lines that follow.
void sized(std::string& out, std::string_view name, std::string_view value) {
  // The value "ab" named "chosen" becomes the line "chosen 2", then "ab" and a line feed. An empty
  // value gives "chosen 0" and an empty line.
  out += name;
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out += value;
  out += '\n';
}

void before_of(std::string& out, const FileState& state) {
  switch (state.kind) {
    case FileState::Kind::None:
      out += "before none\n";
      return;
    case FileState::Kind::Link:
      sized(out, "before link", state.content);
      return;
    case FileState::Kind::Regular:
      break;
  }
  // to_chars adds no terminating zero, so the string is built up to the end it returns. Mode 0644
  // is written as "644" and read back in base 8.
  char mode[8];
  const auto end =
      std::to_chars(mode, mode + sizeof mode, static_cast<unsigned>(state.mode), 8).ptr;
  sized(out,
        "before regular " + std::string(mode, end) + " " + std::to_string(state.uid) + " " +
            std::to_string(state.gid),
        state.content);
}

// Reads the record's fields in order, each within what is left of the text.
class Reader {
 public:
  // Holds only a view, so the text must outlive the reader; a copy is cheap and has its own
  // position.
  explicit Reader(std::string_view text) : text_(text) {}

  /// The next line, without its line feed; false at the end.
  bool line(std::string_view& out) {
    const size_t end = text_.find('\n');
    // A last line without its line feed counts as cut short and is not returned.
    if (end == std::string_view::npos) return false;
    out = text_.substr(0, end);
    text_.remove_prefix(end + 1);
    return true;
  }
  /// `size` bytes and the line feed after them.
  bool bytes(size_t size, std::string& out) {
    // The line feed needs one byte beyond `size`, hence >=. With "abcd" and a line feed left, 4 is
    // accepted and 5 refused. This test comes first, so the index after it stays in range.
    if (size >= text_.size() || text_[size] != '\n') return false;
    out.assign(text_.substr(0, size));
    text_.remove_prefix(size + 1);
    return true;
  }
  bool done() const { return text_.empty(); }

 private:
  std::string_view text_;
};

bool number(std::string_view text, unsigned long long& out, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // The whole text must be digits of the base: empty text, "12x" and a value too large for the
  // type are refused.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "NAME WORD WORD... SIZE": the words after NAME, the size last.
bool words_of(std::string_view line, std::string_view name, std::vector<std::string_view>& words) {
  // The name must end at a space or at the end of the line, so "files 3" is not taken for "file".
  if (!line.starts_with(name) || (line.size() > name.size() && line[name.size()] != ' '))
    return false;
  words.clear();
  std::string_view rest = line.substr(name.size());
  while (!rest.empty()) {
    // Each round starts on the space before a word. "before regular 644 0 0 12" gives regular,
    // 644, 0, 0 and 12; a doubled space gives an empty word, which number() refuses.
    rest.remove_prefix(1);
    const size_t space = rest.find(' ');
    words.push_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? "" : rest.substr(space);
  }
  return true;
}

bool sized_field(Reader& in, std::string_view name, std::string& value) {
  std::string_view line;
  std::vector<std::string_view> words;
  unsigned long long size = 0;
  return in.line(line) && words_of(line, name, words) && words.size() == 1 &&
         number(words[0], size) && in.bytes(size, value);
}

bool read_before(Reader& in, FileState& state) {
  std::string_view line;
  std::vector<std::string_view> words;
  // The first word picks the kind, and each kind demands its exact count of words: one for none,
  // two for a link, five for a regular file. The size comes last and tells how many bytes of
  // content follow.
  if (!in.line(line) || !words_of(line, "before", words) || words.empty()) return false;
  unsigned long long size = 0, mode = 0, uid = 0, gid = 0;
  if (words[0] == "none") {
    state = FileState::none();
    return words.size() == 1;
  }
  if (words[0] == "link" && words.size() == 2 && number(words[1], size)) {
    state.kind = FileState::Kind::Link;
    return in.bytes(size, state.content);
  }
  if (words[0] == "regular" && words.size() == 5 && number(words[1], mode, 8) && mode <= 07777 &&
      number(words[2], uid) && number(words[3], gid) && number(words[4], size)) {
    state.kind = FileState::Kind::Regular;
    state.mode = static_cast<mode_t>(mode);
    state.uid = static_cast<uid_t>(uid);
    state.gid = static_cast<gid_t>(gid);
    return in.bytes(size, state.content);
  }
  return false;
}

}  // namespace

const char* state_name(ChangeRecord::State state) {
  switch (state) {
    case ChangeRecord::State::Pending:
      return "pending";
    case ChangeRecord::State::Undone:
      return "undone";
    case ChangeRecord::State::Done:
      break;
  }
  return "done";
}

// Only the SHA-256 of the new content is kept. That is enough for ChangeSet::undo, which compares
// hashes, but not for ChangeSet::apply, which needs the content itself.
std::string serialize(const ChangeRecord& record) {
  std::string out(kMagic);
  out += "action ";
  out += action_name(record.action);
  out += "\nstate ";
  out += state_name(record.state);
  out += "\ntime " + std::to_string(record.time) + "\n";
  sized(out, "chosen", record.chosen);
  for (const FileChange& change : record.set.files()) {
    sized(out, "file", change.path);
    sized(out, "attributes", change.attributes_of);
    before_of(out, change.before);
    out += "after " + change.after_sha256 + "\n";
  }
  out += "end\n";
  return out;
}

std::optional<ChangeRecord> parse_record(std::string_view text) {
  if (!text.starts_with(kMagic)) return std::nullopt;
  Reader in(text.substr(kMagic.size()));
  ChangeRecord record;
  std::string_view line;
  unsigned long long time = 0;
  if (!in.line(line) || (line != "action activate" && line != "action restore"))
    return std::nullopt;
  record.action =
      line == "action activate" ? ChangeRecord::Action::Activate : ChangeRecord::Action::Restore;
  if (!in.line(line)) return std::nullopt;
  if (line == "state pending") {
    record.state = ChangeRecord::State::Pending;
  } else if (line == "state done") {
    record.state = ChangeRecord::State::Done;
  } else if (line == "state undone") {
    record.state = ChangeRecord::State::Undone;
  } else {
    return std::nullopt;
  }
  if (!in.line(line) || !line.starts_with("time ") || !number(line.substr(5), time))
    return std::nullopt;
  record.time = static_cast<long long>(time);
  if (!sized_field(in, "chosen", record.chosen)) return std::nullopt;
  for (;;) {
    // Looks at the next line on a copy, so that `in` still stands before it when it turns out to
    // be a "file" line. "end" must be the very last line: a record cut off between two files lacks
    // it, and one with text after it is refused too.
    Reader look_ahead = in;
    if (look_ahead.line(line) && line == "end")
      return look_ahead.done() ? std::optional(record) : std::nullopt;
    FileChange change;
    // The calls run left to right and stop at the first failure, so their order is the order of
    // the fields. Relative paths are refused.
    if (!sized_field(in, "file", change.path) || !change.path.starts_with('/') ||
        !sized_field(in, "attributes", change.attributes_of) || !read_before(in, change.before) ||
        !in.line(line) || !line.starts_with("after "))
      return std::nullopt;
    change.after_sha256 = std::string(line.substr(6));
    // Goes straight into the vector: add() would compare and hash `after`, which a parsed record
    // does not have.
    record.set.files().push_back(std::move(change));
  }
}

int read_record(const std::string& path, std::optional<ChangeRecord>& record) {
  // Cleared first, so no earlier record survives an error. A missing file returns 0 with no
  // record; a link at the path is EINVAL.
  record.reset();
  FileState state;
  if (const int error = look(path, state)) return error;
  if (state.kind == FileState::Kind::None) return 0;
  if (state.kind != FileState::Kind::Regular) return EINVAL;
  record = parse_record(state.content);
  return record ? 0 : EINVAL;
}

}  // namespace core
