// Each step of the source list replacement made to fail in turn, with the
// errors a real system gives: the source list is never left half-written, no
// temporary stays behind, the failure is named and nothing is run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

#include "e2e/harness.h"
#include "support/fixtures.h"

namespace {

using testing_support::message;

const std::string kNew = testing_support::expected_list(e2e::kRelease);

struct Step {
  const char* name;
  bool list_renamed;  // the new list is in place when this step fails
  bool save_renamed;  // the .save copy is in place when this step fails
};

const Step kSteps[] = {
    {"save-create", false, false}, {"save-write", false, false},  {"save-fsync", false, false},
    {"save-rename", false, false}, {"save-dirsync", false, true}, {"create", false, true},
    {"write", false, true},        {"fsync", false, true},        {"close", false, true},
    {"rename", false, true},       {"dirsync", true, true},
};

void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

struct Error {
  int number;
  const char* name;
  const char* message;
};
const Error kErrors[] = {{ENOSPC, "ENOSPC", "Disk Full"},
                         {EIO, "EIO", "Disk Full"},
                         {EROFS, "EROFS", "Access denied"},
                         {EACCES, "EACCES", "Access denied"}};

void PrintTo(const Error& error, std::ostream* out) { *out << error.name; }

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One step failing with one error, a program run each.
class FaultInjection : public ::testing::TestWithParam<std::tuple<Step, Error>> {};

TEST_P(FaultInjection, TheStepFailsSafely) {
  const auto& [step, error] = GetParam();
  const std::string what = std::string(step.name) + " " + std::to_string(error.number);
  const e2e::RunResult run = e2e::run_korvinet(
      {.actions = "shown;click:Button1;dialog:ok;dump;close",
       .wrapper = {"env", std::string("LD_PRELOAD=") + KORVINET_FAULT_SHIM,
                   std::string("FAULT_STEP=") + step.name,
                   "FAULT_ERRNO=" + std::to_string(error.number), "FAULT_LOG={state}/fault.log"}});
  const std::string log = run.state_dir + "/fault.log";
  ASSERT_EQ(run.exit_code, 0) << what << run.transcript();
  EXPECT_EQ(read_text(log), "injected " + what + "\n") << "the fault was not injected: " << what;

  const std::string list = run.after("sources.list");
  EXPECT_EQ(list, step.list_renamed ? kNew : testing_support::kOldList) << what;
  const int damaged = list != testing_support::kOldList && list != kNew;
  if (step.save_renamed) {
    EXPECT_EQ(run.after("sources.list.save"), testing_support::kOldList) << what;
  } else {
    EXPECT_FALSE(run.has_after("sources.list.save")) << what;
  }
  EXPECT_EQ(run.after("apt.ls").find(".sources.list"), std::string::npos)
      << "a temporary was left: " << what << "\n"
      << run.after("apt.ls");

  const auto dialogs = run.dialogs();
  ASSERT_EQ(dialogs.size(), 1u) << what << run.transcript();
  EXPECT_EQ(dialogs[0]["text"],
            message("write-failed", {{"path", "/etc/apt/sources.list"}, {"reason", error.message}}))
      << what;
  EXPECT_TRUE(run.commands().empty()) << "something was run: " << what;
  EXPECT_EQ(run.widget("Button2")["sensitive"], "0") << what;
  // tools/test sums these lines by step.
  std::printf("fault %s %s: %d half-written files\n", step.name, error.name, damaged);
}

// Named STEP_ERROR, e.g. save_write_ENOSPC.
INSTANTIATE_TEST_SUITE_P(EveryStep, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(kSteps),
                                            ::testing::ValuesIn(kErrors)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
