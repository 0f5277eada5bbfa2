#include "core/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
using core::Command;
using Verb = core::Command::Verb;
using testing_support::message;

core::Parsed parse(const std::vector<std::string_view>& args) {
  return core::parse_command_line(args);
}

TEST(Options, ReadAsTheyAreMeant) {
  core::Parsed p = parse({"frozen", "1.8.3", "--refresh", "--wait", "5", "--refresh-timeout=90",
                          "--mirror=http://mirror.example.org/astra", "--json"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.command.verb, Verb::Activate);
  EXPECT_EQ(p.command.request.choice.branch, "1.8.3");
  EXPECT_TRUE(p.command.request.refresh);
  EXPECT_TRUE(p.command.json);
  EXPECT_EQ(p.command.request.bounds.wait, 5s);
  EXPECT_EQ(p.command.request.bounds.refresh, 90s);
  EXPECT_EQ(p.command.request.choice.mirror, "http://mirror.example.org/astra");

  p = parse({"restore", "--refresh"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.command.request.action, core::ApplyRequest::Action::Restore);
  EXPECT_EQ(p.command.request.bounds.wait, core::Bounds{}.wait) << "the default";
}

// A usage error says which argument was wrong, when one was; an option that
// does not go with its verb, or no verb at all, gets the usage text alone.
TEST(Options, UsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;  // "" for the usage text alone
  };
  const auto bad = [](const char* arg) {
    return message("unexpected-argument", {{"argument", arg}});
  };
  const Case cases[] = {
      {{"stable", "--wait"}, bad("--wait")},
      {{"stable", "--wait", "-1"}, bad("--wait")},
      {{"stable", "--wait", "5s"}, bad("--wait")},
      {{"stable", "--wait=86401"}, bad("--wait=86401")},
      {{"stable", "--refresh-timeout", "0"}, bad("--refresh-timeout")},
      {{"stable", "--refresh=yes"}, bad("--refresh=yes")},
      {{"stable", "--mirror"}, bad("--mirror")},
      {{"stable", "extra"}, bad("extra")},
      {{"frozen", "1.8.3", "1.8.4"}, bad("1.8.4")},
      {{"--refresh"}, ""},
      {{"restore", "--update"}, ""},
      {{"restore", "--mirror", "http://mirror.example.org/astra"}, ""},
      {{"status", "--wait", "5"}, ""},
      {{"status", "--check"}, ""},
  };
  for (const Case& c : cases) {
    const core::Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.args.front() << " " << c.args.back();
    EXPECT_EQ(p.error, c.error) << c.args.back();
  }
}

// The usage text names each option with each verb it goes with, and the
// manual page and the module's documentation name each one too.
TEST(Options, TheUsageManualAndModuleFollowTheTable) {
  const std::string usage = message("usage");
  const char* verbs[] = {"stable|frozen BRANCH", "restore", "status"};
  const std::string manual = testing_support::read_file(std::string(KORVINET_FIXTURES) +
                                                        "/../../packaging/korvinet-apply.1.in");
  const std::string module =
      testing_support::read_file(std::string(KORVINET_FIXTURES) +
                                 "/../../ansible/collection/plugins/modules/korvinet_apply.py");
  for (const core::Option& option : core::options()) {
    const std::string name(option.name);
    const std::string shown =
        "[" + name + (option.argument.empty() ? "" : " " + std::string(option.argument)) + "]";
    for (unsigned v = 0; v < 3; ++v) {
      // The verb's lines: from its name to the next verb's.
      const size_t from = usage.find(std::string("korvinet-apply ") + verbs[v]);
      const size_t to =
          v + 1 < 3 ? usage.find(std::string("korvinet-apply ") + verbs[v + 1]) : usage.size();
      ASSERT_NE(from, std::string::npos);
      const std::string lines = usage.substr(from, to - from);
      EXPECT_EQ(lines.find(shown) != std::string::npos, (option.verbs & (1u << v)) != 0)
          << name << " with " << verbs[v];
    }
    std::string roff;  // "--refresh-timeout" as roff writes it: \-\-refresh\-timeout
    for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(".RB [ " + roff), std::string::npos) << name << " in the synopsis";
    const std::string item = option.argument.empty() ? ".B " + roff : ".BI " + roff + " \"";
    EXPECT_NE(manual.find("\n.TP\n" + item), std::string::npos) << name << " in OPTIONS";
    if (!option.module.empty()) {
      EXPECT_NE(module.find("  " + std::string(option.module) + ":"), std::string::npos)
          << option.module << " in the module's documentation";
    }
  }
}

}  // namespace
