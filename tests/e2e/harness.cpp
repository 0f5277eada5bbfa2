/*
 * Runs a program in the simulated host and turns what the run leaves in its state directory into a
 * RunResult. run_korvinet assembles the launcher's command line, takes a display from display_for,
 * starts the launcher with spawn and waits for it under a deadline; then it parses the probe's
 * events and reads both output streams. Queries such as commands, ends, audit and after read their
 * files when called, so they depend on the state directory that the result's shared pointer keeps.
 * X servers are shared between runs through a static map.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/branches.h"
#include "support/fixtures.h"

namespace e2e {

namespace {

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// callers need no check of their own.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Turns \n, \t and \r into the characters they name and drops the backslash before anything else,
// so a doubled backslash becomes one. A lone backslash at the very end is kept.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// A line is split at tabs: the first field is the kind, the rest are key=value, cut at the first
// '=' so that a value may hold more of them. Fields without '=' are dropped, and a repeated key
// keeps its last value. Values are unescaped after the split; doing it earlier would let a tab
// inside a value cut the field in two.
std::vector<Event> parse_events(const std::string& text) {
  std::vector<Event> events;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Event event;
    size_t start = 0;
    bool first = true;
    // With <=, an empty line still gives one event, with an empty kind, and a trailing tab gives
    // one last empty field; substr accepts a start equal to the size.
    while (start <= line.size()) {
      const size_t end = line.find('\t', start);
      const std::string field = line.substr(start, end == std::string::npos ? end : end - start);
      if (first) {
        event.kind = field;
        first = false;
      } else if (const size_t eq = field.find('='); eq != std::string::npos) {
        event.fields[field.substr(0, eq)] = unescape(field.substr(eq + 1));
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    events.push_back(std::move(event));
  }
  return events;
}

// Starts a process in a process group of its own; returns its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
            int err_fd) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  // The copies made by dup2 do not carry close-on-exec, so streams 1 and 2 outlive the exec even
  // when the descriptors passed in were opened with O_CLOEXEC. A negative descriptor leaves that
  // stream as inherited.
  if (out_fd >= 0) ::dup2(out_fd, 1);
  if (err_fd >= 0) ::dup2(err_fd, 2);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  // The pointers borrow from argv and env, which live until the exec replaces the process, and
  // both arrays must end in a null pointer. If the exec fails, _exit leaves without running the
  // test binary's exit handlers or flushing its buffers a second time.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::execvpe(args[0], args.data(), envp.data());
  ::_exit(126);
}

// An X server of its own for each resolution (tools/testbed/xserver), kept for the
// whole test binary.
class Xvfb {
 public:
  // Blocks until the server has written its display number and a newline to the pipe, so a
  // constructed object has a display ready to use. Up to 144 dpi the screen is 1920x1200; 192 dpi
  // gets 2560x1600.
  explicit Xvfb(int dpi) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const std::string screen = dpi > 144 ? "2560x1600" : "1920x1200";
    // The server's standard output is the pipe. This process has to close its own write end
    // afterwards, or the read below would never see end of file if the server died early.
    pid_ = spawn({KORVINET_XSERVER, "--screen", screen, "--dpi", std::to_string(dpi)},
                 {"PATH=/usr/bin:/bin"}, fds[1], -1);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // End of file before any character means that the server ended, or was never executed, without
    // announcing a display.
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
  }
  ~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Starts a server on the first request for a resolution and returns the same one afterwards. The
// map holds pointers, so the returned reference stays valid as other resolutions are added. If the
// constructor throws, the slot stays null and the next call tries again.
const std::string& display_for(int dpi) {
  static std::map<int, std::unique_ptr<Xvfb>> servers;
  auto& server = servers[dpi];
  if (!server) server = std::make_unique<Xvfb>(dpi);
  return server->display();
}

}  // namespace

// A missing field reads as an empty string instead of throwing, so lookups also work on the empty
// Event that widget() and window() return when they find nothing.
const std::string& Event::operator[](const std::string& key) const {
  static const std::string none;
  const auto it = fields.find(key);
  return it == fields.end() ? none : it->second;
}

// A missing or non-numeric field gives 0, which looks the same as a real 0.
long long Event::number(const std::string& key) const { return std::atoll((*this)[key].c_str()); }

std::vector<Event> RunResult::of_kind(const std::string& kind) const {
  std::vector<Event> found;
  for (const Event& e : events)
    if (e.kind == kind) found.push_back(e);
  return found;
}

// Later events overwrite earlier ones, so with several dumps this is the newest state; an unknown
// name gives an empty Event.
Event RunResult::widget(const std::string& name) const {
  Event last;
  for (const Event& e : events)
    if (e.kind == "widget" && e["name"] == name) last = e;
  return last;
}

// A "window" event opens a dump, and the widgets up to the next "window" event belong to it.
Event RunResult::widget(const std::string& name, size_t dump) const {
  size_t seen = 0;
  bool in_dump = false;
  for (const Event& e : events) {
    // The count is compared before it grows: for dump 1 the first window tests 0 == 1, the second
    // 1 == 1 and the third 2 == 1, so only the second section is searched.
    if (e.kind == "window") in_dump = seen++ == dump;
    if (in_dump && e.kind == "widget" && e["name"] == name) return e;
  }
  return {};
}

Event RunResult::window() const {
  const auto windows = of_kind("window");
  return windows.empty() ? Event{} : windows.back();
}

namespace {

// The program's channel folders in a line: "/tmp/korvinet-" and six letters
// or digits, as mkdtemp makes them. Calls found(start) for each, in order.
template <typename Found>
void each_channel(const std::string& line, Found found) {
  static const std::string kPrefix = "/tmp/korvinet-";
  constexpr size_t kSuffix = 6;
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  // The line is searched afresh on each pass because found may rewrite it. That works only while
  // the replacement has the same length, as the positions would shift otherwise.
  for (size_t at = line.find(kPrefix); at != std::string::npos; at = line.find(kPrefix, at)) {
    size_t n = 0;
    while (n < kSuffix && at + kPrefix.size() + n < line.size() &&
           letter(line[at + kPrefix.size() + n]))
      ++n;
    // Too few letters or digits follow, as in "/tmp/korvinet-ab12/run", where the count stops at
    // 4. Moving on by one keeps find from returning the same place for ever.
    if (n < kSuffix) {
      ++at;
      continue;
    }
    found(at);
    // Skips the whole name. The masked form "XXXXXX" is itself six letters and would match again
    // without this.
    at += kPrefix.size() + kSuffix;
  }
}
// The 14 characters of the prefix plus the 6 of the suffix; it has to change together with the two
// constants in each_channel.
constexpr size_t kChannelLength = 20;  // "/tmp/korvinet-XXXXXX"

// Checks the half-open range [from, to), which must lie within s. An empty range is not a number
// and gives false.
bool digits(const std::string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> RunResult::dialog_texts() const {
  std::vector<std::string> texts;
  for (const Event& d : dialogs()) texts.push_back(d["text"]);
  return texts;
}

std::vector<std::string> RunResult::commands() const {
  std::vector<std::string> lines = lines_of(state_dir + "/commands.log");
  for (std::string& line : lines)
    each_channel(line,
                 [&](size_t at) { line.replace(at, kChannelLength, "/tmp/korvinet-XXXXXX"); });
  return lines;
}

// Names stay in log order and are repeated as often as the commands name them.
std::vector<std::string> RunResult::channels() const {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(state_dir + "/commands.log"))
    each_channel(line, [&](size_t at) { found.push_back(line.substr(at, kChannelLength)); });
  return found;
}

bool RunResult::left_in_tmp(const std::string& path) const {
  for (const std::string& line : lines_of(state_dir + "/after/tmp.ls"))
    if (line == path) return true;
  return false;
}

// The space after the name belongs to the match, so asking for "apt" does not pick up a line of
// "apt-get". The number is read from just behind that space.
std::vector<long long> RunResult::ends(const std::string& name) const {
  std::vector<long long> times;
  for (const std::string& line : lines_of(state_dir + "/ends.log"))
    if (line.rfind(name + " ", 0) == 0) times.push_back(std::atoll(line.c_str() + name.size() + 1));
  return times;
}

std::string RunResult::after(const std::string& name) const {
  return read_text(state_dir + "/after/" + name);
}

// Reads from the state directory itself, not from after/. Without a newline find gives npos, and
// substr then returns the whole text.
std::string RunResult::after_state(const std::string& name) const {
  const std::string text = read_text(state_dir + "/" + name);
  return text.substr(0, text.find('\n'));
}

// Tells a missing file from an empty one, which after() cannot.
bool RunResult::has_after(const std::string& name) const {
  return std::filesystem::exists(state_dir + "/after/" + name);
}

std::vector<std::string> RunResult::audit() const {
  // "<PRIORITY>" and the 15 characters of the time, " korvinet[PID]: " and
  // the line, as syslog(3) sends it.
  static const std::string kTag = " korvinet[";
  std::vector<std::string> found;
  for (const std::string& line : lines_of(state_dir + "/syslog.log")) {
    const size_t priority_end = line.find('>');
    if (line.empty() || line[0] != '<' || priority_end == std::string::npos ||
        !digits(line, 1, priority_end))
      continue;
    // With a two-digit priority '>' is at 3, so the tag has to start at 3 + 1 + 15 = 19.
    const size_t tag = priority_end + 1 + 15;
    // The length test comes first because compare throws when its start lies beyond the end of the
    // string.
    if (tag > line.size() || line.compare(tag, kTag.size(), kTag) != 0) continue;
    const size_t pid_end = line.find("]: ", tag + kTag.size());
    if (pid_end == std::string::npos || !digits(line, tag + kTag.size(), pid_end)) continue;
    found.push_back(line.substr(pid_end + 3));
  }
  return found;
}

// Field values are printed unescaped, so a text of several lines spans several lines here too. The
// log files are read again on each call.
std::string RunResult::transcript() const {
  std::ostringstream out;
  out << "exit " << exit_code << "\n--- events\n";
  for (const Event& e : events) {
    out << e.kind;
    for (const auto& [k, v] : e.fields) out << ' ' << k << '=' << v;
    out << '\n';
  }
  out << "--- stdout\n" << output << "--- stderr\n" << errors << "--- commands\n";
  for (const std::string& c : commands()) out << c << '\n';
  out << "--- system log\n" << read_text(state_dir + "/syslog.log");
  return out.str();
}

RunResult run_korvinet(const RunOptions& options) {
  RunResult result;
  // Copies of the result share this directory, so it lasts as long as any of them.
  result.state = std::make_shared<testing_support::TempDir>("korvinet-e2e");
  result.state_dir = result.state->path();
  const std::string events_path = result.state_dir + "/events";  // the launcher's
  const std::string errors_path = result.state_dir + "/stderr";
  const std::string output_path = result.state_dir + "/stdout";

  // The one launcher: the host, the probe and its settings; the display is
  // the one kept for this resolution.
  std::vector<std::string> argv = {KORVINET_LAUNCH,
                                   "--state",
                                   result.state_dir,
                                   "--probe",
                                   KORVINET_PROBE,
                                   "--actions",
                                   options.actions,
                                   "--timeout",
                                   std::to_string(options.timeout_seconds),
                                   "--display",
                                   options.display ? "inherit" : "none"};
  if (options.real_apt) argv.insert(argv.end(), {"--apt", "real"});
  // Order matters from here on: the host's options stand before "--", and the command to run
  // follows it as wrapper, program and arguments.
  argv.insert(argv.end(), options.simhost.begin(), options.simhost.end());
  argv.push_back("--");
  // The word is copied because each "{state}" in it, 7 characters long, is replaced in place.
  for (std::string word : options.wrapper) {
    for (size_t at; (at = word.find("{state}")) != std::string::npos;)
      word.replace(at, 7, result.state_dir);
    argv.push_back(word);
  }
  argv.push_back(options.program.empty() ? KORVINET_BIN : options.program);
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  // The launcher gets this list as its whole environment; of the test binary's own variables, only
  // the sanitizer options below are passed on.
  std::vector<std::string> env = {
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  if (options.display) env.push_back("DISPLAY=" + display_for(options.dpi));
  // A sanitizer build reports through these.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);

  // Both files lie in the state directory, so a helper in the host can watch the output while the
  // run goes on, as lock_held_until_waited_for does with "stderr".
  const int err_fd = ::open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int out_fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = spawn(argv, env, out_fd, err_fd);
  ::close(err_fd);
  ::close(out_fd);

  // Never hang: past the deadline the whole process group goes. The grace
  // beyond the probe's own deadline is for ending: the sanitizer build's leak
  // check at exit is slow on a busy machine.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds + 45);
  int status = 0;
  for (;;) {
    // WNOHANG makes waitpid return 0 while the launcher runs, which lets the loop check the
    // deadline about every 10 ms. With the default timeout of 20 seconds the deadline falls at 65.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);  // anything the run left behind
  // A launcher ended by a signal, including the SIGKILL at the deadline, gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.events = parse_events(read_text(events_path));
  result.errors = read_text(errors_path);
  result.output = read_text(output_path);
  return result;
}

namespace {
const std::string kTools = std::string(KORVINET_FIXTURES) + "/../../tools/testbed/";
}  // namespace

// The command is one string for a shell, and "$SIMHOST_STATE" is left in it for that shell to
// expand.
std::vector<std::string> lock_held(const std::string& lock, int seconds,
                                   const std::string& program) {
  return {"--setup", kTools + "hold-lock " + lock + " " + std::to_string(seconds) + " " + program +
                         " \"$SIMHOST_STATE/holder.pid\""};
}

std::vector<std::string> lock_held_until_waited_for(const std::string& lock,
                                                    const std::string& program) {
  return {"--setup", kTools + "hold-lock --until-named-in \"$SIMHOST_STATE/stderr\" " + lock +
                         " 60 " + program + " \"$SIMHOST_STATE/holder.pid\""};
}

std::vector<std::string> stalled_mirror(const std::string& kind) {
  // grep -x compares whole process names and fails when none matches, which is what makes the
  // "none" appear.
  return {"--setup",
          "echo '127.0.0.1 stalled.example.org' >>/etc/hosts && " + kTools + "stalled-mirror " +
              kind + " 80",
          "--after", "ps -eo comm= | grep -xE 'apt|apt-get|http|https' || echo none"};
}

std::string error_dialog_text(const std::string& message) {
  return testing_support::message("error-advice", {{"message", message}});
}

// The "|" before the first branch stands for an empty first item, which is why the tests find the
// first branch at index 1. A release without branches gives an empty string.
std::string offered_items(const std::string& release) {
  std::string items;
  for (const std::string& branch : core::branches_for(release)) items += "|" + branch;
  return items;
}

}  // namespace e2e
