// One run, one change: every file an activation touches (the list, its
// .save, the entry files of sources.list.d) is checked, written, undone and
// restored together, with the real APT in the simulated host, as a busy or
// unlucky host meets it: an address spelt another way, a write that fails
// half-way, another program's edit, a signal, a device where a file was
// expected, a /tmp that cannot hold the terminal's channel.
#include <gtest/gtest.h>

#include <functional>

#include "core/activation.h"
#include "e2e/harness.h"
#include "support/fixtures.h"

namespace {

using e2e::RunResult;
using testing_support::expected_list;
using testing_support::fixture;
using testing_support::host_fact;
using testing_support::kOldList;
using testing_support::message;

// Default-constructed, so the cases read .save, the parts folder and the lock path from the same
// struct as the core code instead of repeating them as text.
const core::HostPaths kFiles;
// Ends in a slash so that a file name can follow directly, as in kParts + "a.list". It is built
// from kFiles and so has to stay below it: globals of one source file are initialised from top to
// bottom.
const std::string kParts = kFiles.parts + "/";
using e2e::kCandidate;
using e2e::kLeftover;
using e2e::kLeftoverFile;
using e2e::kRelease;
// What the candidate checks compare with. Any other build there means that APT still reads an
// entry outside the release's branch.
const std::string kBranchBuild = e2e::branch_build(kRelease);

// The text comes back as the shell wrote it, final newline included, which is why an exit status
// is compared with "0\n" and not "0".
std::string state(const RunResult& r, const std::string& name) {
  return testing_support::read_file(r.state_dir + "/" + name);
}

// A run of `script` in a simulated host with the real APT, korvinet-apply
// as $A, and what the checks read kept in the state folder by the script.
struct Case {
  // Becomes the last part of the GoogleTest name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> simhost;
  // Has to save each exit status itself, with echo $? straight after the command: any later
  // command, such as the cat calls from keep(), would overwrite it.
  std::string script;
  // Called once the run has ended, so it can look at nothing but what the script or the harness
  // kept. An ASSERT inside it leaves the lambda alone, which is enough because the test does
  // nothing after the call.
  std::function<void(const RunResult&)> check;
};

// GoogleTest finds this through the namespace of Case. Without it a failing test would show the
// parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Transaction : public ::testing::TestWithParam<Case> {};

TEST_P(Transaction, EndsAsOneChange) {
  const Case& c = GetParam();
  // The appended "true" makes the shell end with 0 whatever the last command of the script did. It
  // stands on a line of its own because many scripts already end in "; ", and a second semicolon
  // there would be a syntax error.
  const RunResult r =
      e2e::run_korvinet({.simhost = c.simhost,
                         .display = false,
                         .timeout_seconds = 90,
                         .real_apt = true,
                         .program = "/bin/sh",
                         .args = {"-c", std::string("A=") + KORVINET_APPLY +
                                            "; S=\"$SIMHOST_STATE\"; " + c.script + "\ntrue"}});
  // Covers the host and the shell, not korvinet-apply: a case that expects the program to fail
  // with 4 still has to pass here.
  ASSERT_EQ(r.exit_code, 0) << r.transcript();
  c.check(r);
}

// What the list's file and an entry file hold, and what of the run's own
// files is left, copied out: NAME.list, NAME.entry.
std::string keep(const std::string& name, const std::string& entry = kLeftover) {
  // The shell creates the copy before cat runs, so a source that is missing gives an empty copy,
  // not a missing one. The trailing "; " lets a case append more commands. The entry path goes in
  // unquoted and must hold no spaces.
  return "cat /etc/apt/sources.list >\"$S/" + name + ".list\" 2>/dev/null; cat " + entry +
         " >\"$S/" + name + ".entry\" 2>/dev/null; ";
}

std::string entry_line_at(const std::string& base, const std::string& subtree) {
  return "deb [arch=amd64] " + base + "/astra/" + subtree +
         "/1.8_x86-64/main-repository/ 1.8_x86-64 main contrib non-free non-free-firmware\n";
}

// A leftover entry with the vendor's address spelt as APT also reads it.
std::vector<std::string> spelt_entries() {
  // One spelling per file, so that each must be recognised by itself: a host name in capitals, the
  // default HTTPS port written out, and a doubled slash before the path.
  return {"--put", kParts + "a.list=" + entry_line_at("https://DL.AstraLinux.ru", "stable"),
          "--put", kParts + "b.list=" + entry_line_at("https://dl.astralinux.ru:443", "stable"),
          "--put", kParts + "c.list=" + entry_line_at("https://dl.astralinux.ru/", "stable")};
}

// In the path=contents form that --put takes.
const std::string kLeftoverPut = kLeftover + "=" + kLeftoverFile;
// Passed with --tool by the cases that need "frozen 1.8.5 --refresh" to write its files first and
// then fail in the refresh, with status 5.
const std::string kMissing155 = "mirror=missing:1.8.5";

// Built at start-up from the strings above, so it must stay below them. The check lambdas capture
// nothing and refer to the same globals. Scripts that wait for another process poll with a
// counter, so that a missed event ends in a failed check and not in a hang: 600 turns of 0.05 s
// are about 30 s, well inside the 90 s given to the run.
const Case kCases[] = {
    {"the_pin_holds_however_the_vendors_address_is_spelt", spelt_entries(),
     "$A frozen $(cat /etc/astra_version) --refresh --disable-other-vendor-entries --json "
     ">\"$S/out.json\"; echo $? >\"$S/status\"; " +
         kCandidate + " >\"$S/candidate\"",
     [](const RunResult& r) {
       EXPECT_EQ(state(r, "status"), "0\n") << r.transcript();
       // The real APT's own view: a single entry left on would bring stable's packages back into
       // the choice, whatever the JSON says.
       EXPECT_EQ(state(r, "candidate"), kBranchBuild + "\n") << "the branch's build, not stable's";
       // Each file holds one line, hence ":1" in every expected place.
       for (const char* file : {"a.list", "b.list", "c.list"})
         EXPECT_NE(state(r, "out.json")
                       .find(message("entry-disabled",
                                     {{"where", kParts + file + ":1"}, {"subtree", "stable"}})),
                   std::string::npos)
             << file << ": " << state(r, "out.json");
     }},
    {"a_failed_activation_turns_no_entry_off",
     {"--put", kLeftoverPut, "--setup",
      "mkdir /etc/apt/sources.list.save && touch /etc/apt/sources.list.save/keep"},
     "$A frozen $(cat /etc/astra_version) --disable-other-vendor-entries 2>\"$S/err\"; "
     "echo $? >\"$S/status\"; " +
         keep("after"),
     [](const RunResult& r) {
       // The setup puts a directory where the .save file belongs. The file "keep" inside it
       // matters: a directory that is not empty can be neither replaced by a rename nor removed
       // with rmdir, so saving the old list has to fail.
       EXPECT_EQ(state(r, "status"), "4\n") << state(r, "err");
       EXPECT_EQ(state(r, "after.entry"), kLeftoverFile) << "the entry is on, as it was";
       EXPECT_EQ(state(r, "after.list"), kOldList);
       EXPECT_EQ(state(r, "err").find("выключена"), std::string::npos)
           << "no entry is said to be off: " << state(r, "err");
     }},
    {"a_second_entry_file_that_cannot_be_written_puts_the_first_back",
     {"--put", kLeftoverPut, "--put", kParts + "z-stuck.list=" + kLeftoverFile, "--setup",
      "mount --bind " + kParts + "z-stuck.list " + kParts +
          "z-stuck.list && mount -o remount,bind,ro " + kParts + "z-stuck.list"},
     "$A stable --disable-other-vendor-entries 2>\"$S/err\"; echo $? >\"$S/status\"; " +
         keep("after"),
     [](const RunResult& r) {
       // The second file is bind-mounted onto itself read-only because permission bits would not
       // stop root. Its neighbours stay writable, so the failure hits this one file.
       EXPECT_EQ(state(r, "status"), "4\n") << state(r, "err");
       EXPECT_EQ(state(r, "after.entry"), kLeftoverFile) << "the first entry file put back";
       EXPECT_EQ(state(r, "after.list"), kOldList);
     }},
    {"a_list_that_cannot_be_written_keeps_the_save_it_had",
     {"--put", kFiles.save + "=" + fixture("frozen-1.8.5.list"), "--setup",
      "mkdir /mnt/full && mount -t tmpfs -o size=8k tmpfs /mnt/full && cp /etc/apt/sources.list "
      "/mnt/full/ && ln -sf /mnt/full/sources.list /etc/apt/sources.list && "
      "(cat /dev/zero >/mnt/full/filler 2>/dev/null; true)"},
     "$A stable 2>\"$S/err\"; echo $? >\"$S/status\"; cat /etc/apt/sources.list.save "
     ">\"$S/save\"; " +
         keep("after"),
     [](const RunResult& r) {
       // The list is a link into an 8k tmpfs whose remaining space the filler has taken, so new
       // text does not fit. The filler's cat ends with an error by design, and the "true" after it
       // keeps the setup successful.
       EXPECT_EQ(state(r, "status"), "4\n") << state(r, "err");
       // The .save lies in /etc/apt, where there is still room, so writing it can succeed before
       // the list fails. The old text is therefore expected even if the run had already replaced
       // it.
       EXPECT_EQ(state(r, "save"), fixture("frozen-1.8.5.list")) << "the .save as it was";
       EXPECT_EQ(state(r, "after.list"), kOldList);
     }},
    {"a_restore_that_cannot_write_the_list_keeps_the_list_it_restores",
     {"--put", kFiles.save + "=" + fixture("frozen-1.8.5.list"), "--setup",
      "mkdir /mnt/full && mount -t tmpfs -o size=8k tmpfs /mnt/full && cp /etc/apt/sources.list "
      "/mnt/full/ && ln -sf /mnt/full/sources.list /etc/apt/sources.list && "
      "(cat /dev/zero >/mnt/full/filler 2>/dev/null; true)"},
     "$A restore 2>\"$S/err\"; echo $? >\"$S/status\"; cat /etc/apt/sources.list.save >\"$S/save\"",
     [](const RunResult& r) {
       // The same full tmpfs as in the case before, but now .save is the source of the write and
       // not its by-product.
       EXPECT_EQ(state(r, "status"), "4\n") << state(r, "err");
       EXPECT_EQ(state(r, "save"), fixture("frozen-1.8.5.list"))
           << "the only copy of the list it meant to put back";
     }},
    {"a_rollback_keeps_another_programs_edit_to_an_entry_file",
     {"--put", kLeftoverPut, "--tool", kMissing155, "--tool", "apt=await:edited", "--setup",
      "(until grep -q korvinet-disabled " + kLeftover +
          "; do sleep 0.02; done; echo '# a site note' >>" + kLeftover +
          "; touch \"$SIMHOST_STATE/edited\") >/dev/null 2>&1 &"},
     "$A frozen 1.8.5 --refresh --rollback-on-failure --disable-other-vendor-entries --json "
     ">\"$S/out.json\"; echo $? >\"$S/status\"; " +
         keep("after"),
     [](const RunResult& r) {
       // The order is forced: the helper waits for the disabled mark, appends its note and gives
       // the cue "edited", and apt waits for that cue. The edit thus falls between the
       // activation's write and the rollback.
       EXPECT_EQ(state(r, "status"), "5\n") << r.transcript();
       // The mark is put in front of the original line. Putting the saved contents back would lose
       // the note, so the file stays as it is, mark included.
       EXPECT_EQ(state(r, "after.entry"),
                 "# korvinet-disabled: " + kLeftoverFile + "# a site note\n")
           << "another program's edit stays";
       // The rollback decides file by file: an entry file that it must leave alone does not keep
       // the list from going back.
       EXPECT_EQ(state(r, "after.list"), kOldList) << "the list went back";
       EXPECT_NE(state(r, "out.json").find("\"rollback\":\"file-changed\""), std::string::npos)
           << state(r, "out.json");
       // The user is told which file still differs from its earlier state.
       EXPECT_NE(state(r, "out.json").find(message("file-left", {{"path", kLeftover}})),
                 std::string::npos)
           << state(r, "out.json");
     }},
    {"restore_turns_on_only_what_its_run_turned_off",
     {"--put", kLeftoverPut, "--put",
      kParts + "site.list=# korvinet-disabled: deb https://repo.example.org/site site main\n"},
     "$A frozen $(cat /etc/astra_version) --disable-other-vendor-entries >/dev/null && $A frozen "
     "1.8.4 >/dev/null && $A restore >\"$S/restore\" 2>&1; echo $? >\"$S/status\"; " +
         keep("after") + "cat " + kParts + "site.list >\"$S/site\"; " + kCandidate +
         " >\"$S/candidate\"",
     [](const RunResult& r) {
       // The three commands are joined with &&, so a failure of either activation shows up here
       // too, not just one of restore.
       EXPECT_EQ(state(r, "status"), "0\n") << state(r, "restore");
       // The first run wrote the list for the host's release and the second one 1.8.4. Restore
       // goes back one step, to the first run's list, not to the one the host started with.
       EXPECT_EQ(state(r, "after.list"), expected_list(kRelease)) << "the list of the run before";
       EXPECT_EQ(state(r, "after.entry"), "# korvinet-disabled: " + kLeftoverFile)
           << "the entry the undone run never turned off stays off";
       // This line carried the same mark before any run, so the mark alone does not show that the
       // program turned an entry off.
       EXPECT_EQ(state(r, "site"),
                 "# korvinet-disabled: deb https://repo.example.org/site site main\n")
           << "an administrator's own line is theirs";
     }},
    {"a_rollback_turns_the_entries_on_again_when_the_list_was_already_right",
     {"--put", kLeftoverPut, "--tool", "list=frozen:1.8.5", "--tool", kMissing155},
     "$A frozen 1.8.5 --refresh --rollback-on-failure --disable-other-vendor-entries --json "
     ">\"$S/out.json\"; echo $? >\"$S/status\"; " +
         keep("after"),
     [](const RunResult& r) {
       // The list already reads frozen 1.8.5, so the entry file is what this run changes. A
       // rollback that looked at the list alone would find nothing to undo.
       EXPECT_EQ(state(r, "status"), "5\n") << r.transcript();
       EXPECT_EQ(state(r, "after.entry"), kLeftoverFile) << "on again";
       EXPECT_NE(state(r, "out.json").find("\"rolled_back\":true"), std::string::npos)
           << state(r, "out.json");
       // The spaces on both sides match the whole field, so a longer value that merely starts with
       // "done" does not pass.
       EXPECT_NE(r.audit().back().find(" rollback=done "), std::string::npos) << r.audit().back();
     }},
    {"a_device_in_sources_list_d_is_passed_over",
     {"--setup", "ln -s /dev/zero " + kParts + "zero.list && mkfifo " + kParts + "pipe.list"},
     "$A status --json >\"$S/status.json\"; echo $? >\"$S/status\"; $A stable --json "
     ">\"$S/out.json\"; echo $? >>\"$S/status\"",
     [](const RunResult& r) {
       // Two statuses, one per command: the first is written with ">" and the second added with
       // ">>". Reading /dev/zero has no end, and opening a pipe without a writer blocks, so a run
       // that tried either would not get this far.
       EXPECT_EQ(state(r, "status"), "0\n0\n") << r.transcript();
       EXPECT_NE(state(r, "status.json").find("\"other_vendor_entries\":[]"), std::string::npos)
           << state(r, "status.json");
       // Two commands ran but one line is expected: status changes nothing and leaves no record.
       EXPECT_EQ(r.audit().size(), 1u) << "the activation's line";
     }},
    {"an_entry_apt_reads_as_off_is_off",
     {"--put",
      kParts + "false.sources=Types: deb\nURIs: https://dl.astralinux.ru/astra/stable/"
               "1.8_x86-64/main-repository/\nSuites: 1.8_x86-64\nComponents: main\n"
               "Enabled: false\n",
      "--put",
      kParts + "off.sources=Types: deb\nURIs: https://dl.astralinux.ru/astra/stable/"
               "1.8_x86-64/main-repository/\nSuites: 1.8_x86-64\nComponents: main\n"
               "Enabled: off\n",
      "--put",
      kParts + "spaced.sources=Types: deb\nURIs: https://dl.astralinux.ru/astra/stable/"
               "1.8_x86-64/main-repository/\nSuites: 1.8_x86-64\nComponents: main\n"
               "  \nEnabled: no\n"},
     "$A frozen $(cat /etc/astra_version) --refresh --json >\"$S/out.json\"; echo $? "
     ">\"$S/status\"; " +
         kCandidate + " >\"$S/candidate\"",
     [](const RunResult& r) {
       EXPECT_EQ(state(r, "status"), "0\n") << r.transcript();
       // The run is not asked to disable entries, so one taken for active would be listed here. In
       // spaced.sources the line of two blanks does not end the stanza, and "Enabled: no" still
       // belongs to it.
       EXPECT_NE(state(r, "out.json").find("\"other_vendor_entries\":[]"), std::string::npos)
           << state(r, "out.json");
       EXPECT_EQ(state(r, "candidate"), kBranchBuild + "\n") << "APT reads none of them either";
     }},
    {"a_signal_in_the_wait_for_apts_lock_rolls_back_and_is_recorded",
     e2e::lock_held(kFiles.apt_lists_lock, 60, "apt-get"),
     "$A stable --refresh --rollback-on-failure --json >\"$S/out.json\" 2>\"$S/err\" & pid=$!; "
     "i=0; until grep -q lists/lock \"$S/err\" || [ $i -gt 600 ]; do sleep 0.05; i=$((i+1)); done; "
     "kill -TERM $pid; wait $pid; echo $? >\"$S/status\"; " +
         keep("after"),
     [](const RunResult& r) {
       // 143 is 128 + 15, the shell's status for a process ended by SIGTERM. The script sends it
       // once the error output names the lock, so the signal arrives during the wait and not
       // before the list is written.
       EXPECT_EQ(state(r, "status"), "143\n") << "ended by the signal, once done";
       EXPECT_EQ(state(r, "after.list"), kOldList) << "rolled back";
       const std::string json = state(r, "out.json");
       // The report is still printed after the signal, as a failed refresh whose note gives the
       // signal's number.
       EXPECT_NE(json.find("\"status\":\"refresh-failed\""), std::string::npos) << json;
       EXPECT_NE(json.find(message("note-interrupted", {{"number", "15"}})), std::string::npos)
           << json;
       // An ASSERT, since the next check reads the first element.
       ASSERT_EQ(r.audit().size(), 1u) << r.transcript();
       EXPECT_NE(r.audit()[0].find(" rollback=done "), std::string::npos) << r.audit()[0];
     }},
    {"a_signal_during_the_update_holds_the_turn_until_the_updater_ends",
     {"--tool", "astra-update=await:go"},
     "$A stable --refresh --update --json >\"$S/out.json\" & pid=$!; i=0; until grep -q "
     "'^astra-update' \"$S/commands.log\" || [ $i -gt 600 ]; do sleep 0.05; i=$((i+1)); done; "
     "kill -TERM $pid; $A frozen 1.8.4 --wait 1 >/dev/null 2>&1; echo $? >\"$S/second\"; touch "
     "\"$S/go\"; wait $pid; echo $? >\"$S/status\"; " +
         keep("after"),
     [](const RunResult& r) {
       // The updater is held until the cue "go", which the script gives after this second run.
       // With --wait 1 the second run gives up after its short wait and reports busy.
       EXPECT_EQ(state(r, "second"), "7\n") << "another run found the host still held";
       EXPECT_EQ(state(r, "status"), "143\n");
       EXPECT_NE(state(r, "out.json").find("\"update\":{\"succeeded\":true"), std::string::npos)
           << "the update ran to its end: " << state(r, "out.json");
       // Still what the first run wrote: the signal did not undo it, and the refused run for 1.8.4
       // changed nothing.
       EXPECT_EQ(state(r, "after.list"), expected_list(""));
       const std::vector<std::string> audit = r.audit();
       // The lines stand in the order of the events: the refused run is recorded while the updater
       // is still held, and the update after it has ended.
       ASSERT_EQ(audit.size(), 3u) << r.transcript();
       EXPECT_TRUE(audit[1].starts_with("activate ") &&
                   audit[1].find("result=busy") != std::string::npos)
           << audit[1];
       EXPECT_TRUE(audit[2].starts_with("update ")) << audit[2];
     }},
    {"a_killed_run_leaves_no_apt_behind", e2e::stalled_mirror("silent"),
     "$A stable --mirror http://stalled.example.org/astra --refresh --refresh-timeout 80 "
     ">/dev/null 2>&1 & pid=$!; i=0; until ps -eo comm= | grep -qx http || [ $i -gt 600 ]; do "
     "sleep 0.05; i=$((i+1)); done; kill -KILL $pid; wait $pid; i=0; while ps -eo comm= | grep "
     "-qxE 'apt|apt-get|http|https' && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done",
     [](const RunResult& r) { EXPECT_EQ(r.after("after.out"), "none\n") << "APT left running"; }},
    {"a_save_that_is_a_link_stays_a_link",
     {"--tool", kMissing155, "--setup",
      "echo 'deb https://secret.example.org/x y z' >/root/secret.list && chmod 600 "
      "/root/secret.list && ln -s /root/secret.list /etc/apt/sources.list.save"},
     "$A frozen 1.8.5 --refresh --rollback-on-failure >/dev/null 2>&1; readlink "
     "/etc/apt/sources.list.save >\"$S/link\"; $A restore 2>\"$S/err\"; echo $? >\"$S/status\"; " +
         keep("after"),
     [](const RunResult& r) {
       // readlink prints nothing for an ordinary file, so a rollback that copied the contents back
       // instead of the link would fail here.
       EXPECT_EQ(state(r, "link"), "/root/secret.list\n") << "the link put back as a link";
       // Restore refuses with a status of its own, unlike the 4 of a write that failed.
       EXPECT_EQ(state(r, "status"), "3\n") << state(r, "err");
       EXPECT_EQ(state(r, "after.list"), kOldList) << "what a link names is never installed";
     }},
};

INSTANTIATE_TEST_SUITE_P(RealApt, Transaction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // With this name one case can be run alone, for example with
                           // --gtest_filter=RealApt/Transaction.EndsAsOneChange/a_failed_activation_turns_no_entry_off.
                           return std::string(info.param.name);
                         });

// The window makes what its refresh needs (the terminal's channel in /tmp)
// before it writes: a /tmp that is read-only or full stops the run with
// its reason, the list as it was.
TEST(Transaction, AWindowThatCannotRefreshDoesNotSwitchTheList) {
  struct Setup {
    const char* name;
    std::string script;
    // The text the dialog has to show as the cause, compared word for word.
    const char* reason;
  };
  // The two ways in which making the channel's directory can fail: no writing at all, and no space
  // left. The second shrinks /tmp to 64k first so that filling it is quick.
  const Setup setups[] = {
      {"read-only", "mount -o remount,ro /tmp", "Access denied"},
      {"full", "mount -o remount,size=64k /tmp && (cat /dev/zero >/tmp/filler 2>/dev/null; true)",
       "Disk Full"},
  };
  for (const Setup& s : setups) {
    const RunResult r = e2e::run_korvinet(
        {.simhost = {"--setup", s.script}, .actions = "shown;click:Button1;dialog:ok;dump;close"});
    ASSERT_EQ(r.exit_code, 0) << s.name << r.transcript();
    // The path still ends in XXXXXX because no directory was made and so no name was chosen.
    // Comparing the whole vector also shows that no second message followed.
    EXPECT_EQ(r.dialog_texts(),
              std::vector<std::string>{message(
                  "channel-failed", {{"path", "/tmp/korvinet-XXXXXX"}, {"reason", s.reason}})})
        << s.name << r.transcript();
    EXPECT_EQ(r.after("sources.list"), kOldList) << s.name;
    // Not even the terminal was started, so the run stopped before its first command.
    EXPECT_TRUE(r.commands().empty()) << s.name;
    // Button2 starts the update. After a refresh that ran and failed it is available, as the
    // terminal tests check; here nothing was switched, so it stays off.
    EXPECT_EQ(r.widget("Button2")["sensitive"], "0") << s.name;
  }
}

}  // namespace
