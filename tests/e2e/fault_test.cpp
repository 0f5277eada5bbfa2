// Each step of each file's replacement made to fail in turn, with the
// errors a real system gives: a run changes its files as one change set, so
// that whichever step fails, every file of the set is as it was before the
// run, no temporary stays behind, the failure is named and nothing is run.
// The window's run changes the list, its .save and the run's record; with
// other vendor entries to turn off, korvinet-apply's changes two entry files
// before them.
namespace {

using testing_support::message;

const core::HostPaths kPaths;

struct Step {
  const char* name;  // the shim's FAULT_STEP
  int nth;           // FAULT_NTH: which call of it
  std::string told;  // the file the failure is told of
};

void PrintTo(const Step& step, std::ostream* out) { *out << step.name << "#" << step.nth; }

// The window's run: the pending record, the .save, the list, the record.
const Step kSteps[] = {
    {"record-create", 1, kPaths.pending},
    {"save-create", 1, kPaths.list},
    {"save-write", 1, kPaths.list},
    {"save-fsync", 1, kPaths.list},
    {"save-rename", 1, kPaths.list},
    {"save-dirsync", 1, kPaths.list},
    {"create", 1, kPaths.list},
    {"write", 1, kPaths.list},
    {"fsync", 1, kPaths.list},
    {"close", 1, kPaths.list},
    {"rename", 1, kPaths.list},
    {"dirsync", 1, kPaths.list},
    {"record-write", 2, kPaths.record},
    {"record-dirsync", 2, kPaths.record},
};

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

std::vector<std::string> shim(const std::string& step, int nth, int error) {
  return {"env",
          std::string("LD_PRELOAD=") + KORVINET_FAULT_SHIM,
          "FAULT_STEP=" + step,
          "FAULT_NTH=" + std::to_string(nth),
          "FAULT_ERRNO=" + std::to_string(error),
          "FAULT_LOG={state}/fault.log"};
}

// What the host holds after the run, beside the list and the .save: the
// record and the pending record (they must not be there, as before the run)
// and the temporaries left in /etc/apt and /var/lib/korvinet.
const std::string kAfterRun =
    "for f in " + kPaths.record + " " + kPaths.pending +
    "; do [ -e \"$f\" ] && echo \"$f is there\"; done; "
    "ls -a /etc/apt /etc/apt/sources.list.d /var/lib/korvinet 2>/dev/null | grep korvinet-; true";

// One step failing with one error, a program run each.
class FaultInjection : public ::testing::TestWithParam<std::tuple<Step, Error>> {};

TEST_P(FaultInjection, TheStepFailsSafely) {
  const auto& [step, error] = GetParam();
  const std::string what = std::string(step.name) + " " + std::to_string(error.number);
  const e2e::RunResult run =
      e2e::run_korvinet({.simhost = {"--after", kAfterRun},
                         .actions = "shown;click:Button1;dialog:ok;dump;close",
                         .wrapper = shim(step.name, step.nth, error.number)});
  const std::string log = run.state_dir + "/fault.log";
  ASSERT_EQ(run.exit_code, 0) << what << run.transcript();
  EXPECT_EQ(read_text(log), "injected " + what + "\n") << "the fault was not injected: " << what;

  const std::string list = run.after("sources.list");
  EXPECT_EQ(list, testing_support::kOldList) << what;
  const int damaged = list != testing_support::kOldList;
  EXPECT_FALSE(run.has_after("sources.list.save")) << "a .save where there was none: " << what;
  EXPECT_EQ(run.after("after.out"), "") << "left behind: " << what;

  const auto dialogs = run.dialogs();
  ASSERT_EQ(dialogs.size(), 1u) << what << run.transcript();
  EXPECT_EQ(dialogs[0]["text"],
            message("write-failed", {{"path", step.told}, {"reason", error.message}}))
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

// korvinet-apply turning two vendor entries off, then writing the list: a
// step of each file failing leaves every file of the set as it was.
const std::string kFirstEntry = "/etc/apt/sources.list.d/a-old-stable.list";
const std::string kSecondEntry = "/etc/apt/sources.list.d/b-frozen.sources";
const std::string kSecondEntryText =
    "Types: deb\nURIs: https://dl.astralinux.ru/astra/frozen/"
    "1.8_x86-64/1.8.7/main-repository/\nSuites: 1.8_x86-64\n"
    "Components: main\n";

TEST(FaultInjection, EveryFileOfTheSetAsItWas) {
  const Step steps[] = {
      {"entry-create", 1, kFirstEntry},     {"entry-write", 2, kSecondEntry},
      {"entry-rename", 2, kSecondEntry},    {"save-write", 1, kPaths.list},
      {"rename", 1, kPaths.list},           {"dirsync", 1, kPaths.list},
      {"record-dirsync", 2, kPaths.record},
  };
  const std::string first = testing_support::fixture("old-stable.list");
  for (const Step& step : steps) {
    const std::string what = std::string(step.name) + "#" + std::to_string(step.nth);
    const e2e::RunResult run =
        e2e::run_korvinet({.simhost = {"--put", kFirstEntry + "=" + first, "--put",
                                       kSecondEntry + "=" + kSecondEntryText, "--after",
                                       kAfterRun + "; cat " + kFirstEntry + " " + kSecondEntry},
                           .display = false,
                           .wrapper = shim(step.name, step.nth, ENOSPC),
                           .program = KORVINET_APPLY,
                           .args = {"frozen", e2e::kRelease, "--disable-other-vendor-entries"}});
    EXPECT_EQ(run.exit_code, 4) << what << run.transcript();
    EXPECT_EQ(read_text(run.state_dir + "/fault.log"),
              "injected " + std::string(step.name) + " " + std::to_string(ENOSPC) + "\n")
        << what;
    EXPECT_EQ(run.after("sources.list"), testing_support::kOldList) << what;
    EXPECT_FALSE(run.has_after("sources.list.save")) << what;
    EXPECT_EQ(run.after("after.out"), first + kSecondEntryText) << "left behind: " << what;
    EXPECT_TRUE(e2e::has_line(
        run.errors, message("write-failed", {{"path", step.told}, {"reason", "Disk Full"}})))
        << what << run.transcript();
    EXPECT_TRUE(run.commands().empty()) << what;
  }
}

}  // namespace
