// The start-up window, the release information and the error dialog, seen on
// the real program under Xvfb.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness.h"
#include "support/fixtures.h"

namespace {

using testing_support::host_fact;
using testing_support::message;

using e2e::run_korvinet;
using e2e::RunOptions;
using e2e::RunResult;

// Begins with "|", the empty first item, so the installed release itself is item 1.
const std::string kFrozenItems = e2e::offered_items(e2e::kRelease);

// Nothing the toolkit complains about may show on standard error.
void expect_no_toolkit_warnings(const RunResult& run) {
  EXPECT_EQ(run.errors.find("WARNING"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("CRITICAL"), std::string::npos) << run.errors;
}

// Checks the whole window once at 96 dpi, where design pixels and screen pixels are the same;
// ScalesToTheScreenResolution repeats a selection at other resolutions.
TEST(Startup, WindowLayoutAndStateAtDesignResolution) {
  const RunResult run = run_korvinet({.actions = "shown;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_TRUE(run.dialogs().empty()) << run.transcript();
  expect_no_toolkit_warnings(run);

  const e2e::Event window = run.window();
  EXPECT_EQ(window["title"], "Korvinet | 1.26.11.5");
  EXPECT_EQ(window.number("w"), 640);
  EXPECT_EQ(window.number("h"), 480);
  EXPECT_EQ(window["resizable"], "0");
  // On the 1920x1200 screen used at this resolution the window belongs at x = (1920 - 640) / 2 =
  // 640 and y = (1200 - 480) / 2 = 360.
  EXPECT_EQ(window.number("x"), (window.number("screen_w") - 640) / 2) << "centred";
  EXPECT_EQ(window.number("y"), (window.number("screen_h") - 480) / 2) << "centred";
  EXPECT_EQ(window.number("icon_w"), 96);
  EXPECT_EQ(window.number("icon_h"), 96);

  struct Fixed {
    const char* name;
    int x, y, w, h;
  };
  // Controls that keep their design size; the panel's children sit one pixel
  // in, inside its border.
  const Fixed fixed[] = {
      {"Button1", 400, 136, 232, 74}, {"Image1", 0, 0, 640, 90},  {"Panel1", 8, 136, 384, 74},
      {"Button2", 8, 320, 624, 74},   {"Shape1", 8, 408, 624, 5},
  };
  for (const Fixed& f : fixed) {
    const e2e::Event w = run.widget(f.name);
    EXPECT_EQ(w.number("x"), f.x) << f.name;
    EXPECT_EQ(w.number("y"), f.y) << f.name;
    EXPECT_EQ(w.number("w"), f.w) << f.name;
    EXPECT_EQ(w.number("h"), f.h) << f.name;
  }
  // For these widgets only the position is fixed; of their sizes, just the width of the combo box
  // is checked, after the loop.
  struct Placed {
    const char* name;
    int x, y;
  };
  const Placed placed[] = {{"Label1", 8, 104},        {"RadioButton1", 25, 145},
                           {"RadioButton2", 25, 177}, {"ComboBox1", 279, 174},
                           {"Label2", 8, 448},        {"Label3", 8, 224},
                           {"Label4", 8, 424},        {"Label5", 499, 452}};
  for (const Placed& p : placed) {
    EXPECT_EQ(run.widget(p.name).number("x"), p.x) << p.name;
    EXPECT_EQ(run.widget(p.name).number("y"), p.y) << p.name;
  }
  EXPECT_EQ(run.widget("ComboBox1").number("w"), 100);

  struct Text {
    const char* name;
    std::string text, family;
    int px;
    const char* bold;
    const char* colour;
  };
  // An empty family skips the font family check. A size of -1 is still compared, so the probe has
  // to report -1 itself: a missing field would read as 0.
  const Text texts[] = {
      {"Button1", "Активировать репозитории ОС", "PT Astra Fact", 11, "1", "000000"},
      {"Label1", "Поддерево основных репозиториев:", "Sans", 16, "1", "000000"},
      {"RadioButton1", "Stable - обновить пакеты", "", -1, "0", "000000"},
      {"RadioButton2", "Frozen - зафиксировать пакеты:", "", -1, "0", "000000"},
      {"Label2", "Версия ОС: " + host_fact("release"), "PT Astra Fact", 16, "0", "008000"},
      {"Label3",
       "Интернет-репозитории Astra Linux предназначены для обеспечения\n"
       "процедуры обновления ОС при наличии доступа в Интернет и позволяют\n"
       "выполнять установку и обновление пакетов с помощью стандартных\n"
       "установщиков пакетов",
       "PT Astra Fact", 16, "0", "000000"},
      {"Button2", "Проверить и установить обновления ОС", "PT Astra Fact", 16, "1", "000000"},
      {"Label4", "Оперативное обновление: " + host_fact("build"), "PT Astra Fact", 16, "0",
       "ff0000"},
      {"Label5", "© 2026 korvinet.ru", "", -1, "0", "808080"},
  };
  for (const Text& t : texts) {
    const e2e::Event w = run.widget(t.name);
    EXPECT_EQ(w["text"], t.text) << t.name;
    if (!t.family.empty()) {
      EXPECT_EQ(w["font_family"], t.family) << t.name;
    }
    EXPECT_EQ(w.number("font_px"), t.px) << t.name;
    EXPECT_EQ(w["bold"], t.bold) << t.name;
    EXPECT_EQ(w["fg"], t.colour) << t.name;
  }
  EXPECT_EQ(run.widget("Shape1")["bg"], "ffffff");

  EXPECT_EQ(run.widget("Image1").number("picture_w"), 640);
  EXPECT_EQ(run.widget("Image1").number("picture_h"), 90);
  EXPECT_EQ(run.widget("Image1")["align"], "0.000000,0.000000");

  // The first Tab stop at start-up; TabOrderAndRadioChoice follows the focus from here.
  EXPECT_EQ(run.widget("Button1")["focus"], "1");
  EXPECT_EQ(run.widget("Button1")["cursor"], "hand");
  EXPECT_EQ(run.widget("RadioButton1")["cursor"], "hand");
  EXPECT_EQ(run.widget("RadioButton2")["cursor"], "hand");
  EXPECT_EQ(run.widget("ComboBox1")["cursor"], "hand");
  // The update stays disabled until an activation has been made.
  EXPECT_EQ(run.widget("Button2")["sensitive"], "0");
  EXPECT_EQ(run.widget("Button2")["cursor"], "other") << "the not-allowed cursor";
  EXPECT_EQ(run.widget("RadioButton1")["active"], "0");
  EXPECT_EQ(run.widget("RadioButton2")["active"], "1");
  EXPECT_EQ(run.widget("ComboBox1")["items"], kFrozenItems);
  // Index 0 is the empty item, so 1 is the installed release, already chosen together with the
  // frozen radio button above.
  EXPECT_EQ(run.widget("ComboBox1").number("index"), 1);
  EXPECT_EQ(run.widget("ComboBox1")["text"], e2e::kRelease);
}

// Follows the text of the version file to the label and the branch list. The label shows the first
// line as it is, while the list needs an exact match with a known release.
TEST(Startup, BranchListForTheInstalledRelease) {
  struct Case {
    std::string version;  // file content, printf %b
    std::string items;
    int index;
    std::string label;
  };
  // The doubled backslashes reach printf as \n and \r. A missing line end, CR LF and a second line
  // make no difference. "1.8.10" must not pass for 1.8.1, and the space in "1.8.2 " is kept in the
  // label but defeats the match, leaving no items and index -1. An empty file still gives the
  // label's trailing space, unlike a file that could not be read.
  const Case cases[] = {
      {"1.8.1\\n", e2e::offered_items("1.8.1"), 1, "Версия ОС: 1.8.1"},
      {"1.8.7\\n", "|1.8.7", 1, "Версия ОС: 1.8.7"},
      {"1.8.4", "|1.8.4|1.8.5|1.8.6|1.8.7", 1, "Версия ОС: 1.8.4"},
      {e2e::kRelease + "\\r\\n", kFrozenItems, 1, std::string("Версия ОС: ") + e2e::kRelease},
      {e2e::kRelease + "\\nsecond line\\n", kFrozenItems, 1,
       std::string("Версия ОС: ") + e2e::kRelease},
      {"1.8.0\\n", "", -1, "Версия ОС: 1.8.0"},
      {"1.8.10\\n", "", -1, "Версия ОС: 1.8.10"},
      {"1.8.2 \\n", "", -1, "Версия ОС: 1.8.2 "},
      {"", "", -1, "Версия ОС: "},
  };
  for (const Case& c : cases) {
    const RunResult run =
        run_korvinet({.simhost = {"--put", std::string("/etc/astra_version=") + c.version},
                      .actions = "shown;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << c.version << run.transcript();
    EXPECT_EQ(run.widget("ComboBox1")["items"], c.items) << c.version;
    EXPECT_EQ(run.widget("ComboBox1").number("index"), c.index) << c.version;
    EXPECT_EQ(run.widget("Label2")["text"], c.label) << c.version;
    EXPECT_TRUE(run.dialogs().empty()) << c.version;
  }
}

// Bytes that are not valid text must neither stop the program nor bring out toolkit warnings.
TEST(Startup, DamagedReleaseFileShowsWhatItCan) {
  const RunResult run =
      run_korvinet({.simhost = {"--put", "/etc/astra_version=1.8\\xff\\x003\\n", "--put",
                                "/etc/astra/build_version=\\xd0\\xd1\\n"},
                    .actions = "shown;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  // The bytes ff and 00 each become one U+FFFD, written EF BF BD in UTF-8. The literal is split
  // before the 3 because a hex escape takes in every hex digit that follows, and \xBD3 would not
  // fit in a char.
  EXPECT_EQ(run.widget("Label2")["text"],
            "Версия ОС: 1.8\xEF\xBF\xBD\xEF\xBF\xBD"
            "3");
  // The two bytes d0 and d1 each begin a two-byte sequence that is never completed, so each is
  // replaced separately.
  EXPECT_EQ(run.widget("Label4")["text"], "Оперативное обновление: \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(run.widget("ComboBox1")["items"], "");
  expect_no_toolkit_warnings(run);
}

TEST(Startup, MissingVersionFileEndsTheProgram) {
  // The build version path holds a directory: reading it would raise an
  // error dialog, so a single message proves it was never read.
  const char* const at_version_path[] = {
      "true",  // nothing
      "ln -s /etc/astra/nowhere /etc/astra_version",
      "mkdir /etc/astra_version",
  };
  // Nothing, a dangling link and a directory must all count as no version file and give the same
  // message.
  for (const std::string setup : at_version_path) {
    // The removal has to take effect first, since ln and mkdir fail while the file is still there.
    const std::vector<std::string> options = {
        "--remove", "/etc/astra_version",
        "--setup",  setup,
        "--setup",  "rm -f /etc/astra/build_version; mkdir /etc/astra/build_version"};
    // There is no "shown" or "close" step, because the program ends once the dialog is answered.
    const RunResult run = run_korvinet({.simhost = options, .actions = "dialog:ok"});
    EXPECT_EQ(run.exit_code, 0) << setup << run.transcript();
    const auto dialogs = run.dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << setup << run.transcript();
    EXPECT_EQ(dialogs[0]["text"], message("no-os"));
    EXPECT_EQ(dialogs[0]["title"], "");
    EXPECT_EQ(dialogs[0]["icon"], "info");
    EXPECT_EQ(dialogs[0]["buttons"], "gtk-ok");
    EXPECT_EQ(dialogs[0]["modal"], "1");
    EXPECT_EQ(dialogs[0]["centred"], "1");
    EXPECT_TRUE(run.of_kind("mapped").empty()) << "the window is never left on screen";
  }
}

// A missing build version, unlike a missing release, is only an error to acknowledge: the window
// opens afterwards with what had been read so far.
TEST(Startup, MissingBuildVersionFileReportsAndOpensTheWindow) {
  // The dialog step comes before "shown" because the dialog appears before the window; the
  // main_shown check below confirms that order.
  const RunResult run = run_korvinet({.simhost = {"--remove", "/etc/astra/build_version"},
                                      .actions = "dialog:ok;shown;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  const auto dialogs = run.dialogs();
  ASSERT_EQ(dialogs.size(), 1u) << run.transcript();
  EXPECT_EQ(dialogs[0]["title"], "korvinet");
  EXPECT_EQ(dialogs[0]["text"], e2e::error_dialog_text("File not found."));
  EXPECT_EQ(dialogs[0]["icon"], "error");
  EXPECT_EQ(dialogs[0]["buttons"], "Abort|gtk-ok") << "OK at the right, the default";
  EXPECT_EQ(dialogs[0]["centred"], "1");
  EXPECT_EQ(dialogs[0]["main_shown"], "0") << "shown before the window";
  // The release had been read before the error, so its label is filled in. The build label has no
  // value, and the branch list stays empty although the release is known.
  EXPECT_EQ(run.widget("Label2")["text"], std::string("Версия ОС: ") + e2e::kRelease);
  EXPECT_EQ(run.widget("Label4")["text"], "Оперативное обновление:");
  EXPECT_EQ(run.widget("ComboBox1")["items"], "");
  EXPECT_EQ(run.widget("ComboBox1").number("index"), -1);
}

// Any way of dismissing the dialog other than Abort must carry on to the window. The release label
// in the dump proves that it opened.
TEST(Startup, ErrorDialogAnsweredByEscapeOrCloseCountsAsOk) {
  for (const char* answer : {"dialog:escape", "dialog:close", "dialog:return"}) {
    const RunResult run = run_korvinet({.simhost = {"--remove", "/etc/astra/build_version"},
                                        .actions = std::string(answer) + ";shown;dump;close"});
    EXPECT_EQ(run.exit_code, 0) << answer << run.transcript();
    EXPECT_EQ(run.widget("Label2")["text"], std::string("Версия ОС: ") + e2e::kRelease) << answer;
  }
}

// Files that exist but cannot be read give "Access denied." rather than "File not found.", and the
// text of the labels shows how far the reading got.
TEST(Startup, UnreadableReleaseFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> simhost;
    std::vector<std::string> wrapper;
    std::string label2;
    std::string label4;
  };
  // Root reads anything: drop the capabilities that let it, as the program
  // would meet a file it may not read.
  const std::vector<std::string> unprivileged = {
      "setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all", "--"};
  // In the first case the failure comes at the version file, so both labels lack a value. In the
  // second the release has already been read, and only the build is missing. A directory counts as
  // denied here, while one at the version path means no system was found.
  const Case cases[] = {
      {"unreadable version file",
       {"--setup", "chmod 000 /etc/astra_version"},
       unprivileged,
       "Версия ОС:",
       "Оперативное обновление:"},
      {"directory at the build version path",
       {"--setup", "rm /etc/astra/build_version; mkdir /etc/astra/build_version"},
       {},
       std::string("Версия ОС: ") + e2e::kRelease,
       "Оперативное обновление:"},
  };
  for (const Case& c : cases) {
    const RunResult run = run_korvinet(
        {.simhost = c.simhost, .actions = "dialog:ok;shown;dump;close", .wrapper = c.wrapper});
    ASSERT_EQ(run.exit_code, 0) << c.name << run.transcript();
    const auto dialogs = run.dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << c.name << run.transcript();
    EXPECT_EQ(dialogs[0]["text"], e2e::error_dialog_text("Access denied.")) << c.name;
    EXPECT_EQ(run.widget("Label2")["text"], c.label2) << c.name;
    EXPECT_EQ(run.widget("Label4")["text"], c.label4) << c.name;
    EXPECT_EQ(run.widget("ComboBox1")["items"], "") << c.name;
  }
}

// Abort at the same dialog ends the program before its window is mapped, yet the status is 0, as
// after a normal close.
TEST(Startup, AbortEndsTheProgramWithStatusZero) {
  const RunResult run = run_korvinet(
      {.simhost = {"--remove", "/etc/astra/build_version"}, .actions = "dialog:abort"});
  EXPECT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_TRUE(run.of_kind("mapped").empty()) << run.transcript();
}

// With display off the launcher is told "none" and DISPLAY is left unset. No actions are given, as
// no window can appear for the probe to act on.
TEST(Startup, NoDisplayFailsWithTheToolkitsMessage) {
  const RunResult run = run_korvinet({.display = false});
  EXPECT_NE(run.exit_code, 0) << run.transcript();
  EXPECT_NE(run.errors.find("cannot open display"), std::string::npos) << run.errors;
}

TEST(Startup, ScalesToTheScreenResolution) {
  struct Case {
    int dpi;
    int window_w, window_h;
    int button1_x, button1_y, button1_w, button1_h, button1_px;
    int image_w, image_h, combo_w, label5_x, label2_px;
  };
  // Expected values are the design sizes times dpi / 96. At 120 dpi the factor is 1.25: the width
  // 640 gives 800, and Label5's x of 499 gives 623.75, so 624. Exact halves need care when adding
  // a case: the button height 74 gives 92.5 and is expected as 92, and 499 at 144 dpi gives 748.5
  // and is expected as 748, but the font size 11 at 144 dpi gives 16.5 and is expected as 17.
  const Case cases[] = {
      {120, 800, 600, 500, 170, 290, 92, 14, 800, 112, 125, 624, 20},
      {144, 960, 720, 600, 204, 348, 111, 17, 960, 135, 150, 748, 24},
      {192, 1280, 960, 800, 272, 464, 148, 22, 1280, 180, 200, 998, 32},
  };
  for (const Case& c : cases) {
    const RunResult run = run_korvinet({.actions = "shown;dump;close", .dpi = c.dpi});
    ASSERT_EQ(run.exit_code, 0) << c.dpi << run.transcript();
    const e2e::Event window = run.window(), button1 = run.widget("Button1"),
                     image = run.widget("Image1");
    EXPECT_EQ(window.number("w"), c.window_w) << c.dpi;
    EXPECT_EQ(window.number("h"), c.window_h) << c.dpi;
    // The screen size comes from the probe because it differs between servers: at 192 dpi the
    // screen is 2560 wide, giving (2560 - 1280) / 2 = 640.
    EXPECT_EQ(window.number("x"), (window.number("screen_w") - c.window_w) / 2) << c.dpi;
    EXPECT_EQ(button1.number("x"), c.button1_x) << c.dpi;
    EXPECT_EQ(button1.number("y"), c.button1_y) << c.dpi;
    EXPECT_EQ(button1.number("w"), c.button1_w) << c.dpi;
    EXPECT_EQ(button1.number("h"), c.button1_h) << c.dpi;
    EXPECT_EQ(button1.number("font_px"), c.button1_px) << c.dpi;
    EXPECT_EQ(image.number("w"), c.image_w) << c.dpi;
    EXPECT_EQ(image.number("h"), c.image_h) << c.dpi;
    // The image widget grows with the resolution, but the picture inside it keeps its own 640x90
    // pixels.
    EXPECT_EQ(image.number("picture_w"), 640) << "the banner is never stretched";
    EXPECT_EQ(image.number("picture_h"), 90);
    EXPECT_EQ(run.widget("ComboBox1").number("w"), c.combo_w) << c.dpi;
    EXPECT_EQ(run.widget("Label5").number("x"), c.label5_x) << c.dpi;
    EXPECT_EQ(run.widget("Label2").number("font_px"), c.label2_px) << c.dpi;
    EXPECT_EQ(run.widget("Label2")["text"], std::string("Версия ОС: ") + e2e::kRelease);
  }
}

TEST(Startup, TabOrderAndRadioChoice) {
  // Five dumps are taken, numbered from 0: one at the start, one after each of the three Tabs and
  // one after the click. The numbers passed to widget() below refer to them.
  const RunResult run = run_korvinet(
      {.actions =
           "shown;dump;key:Tab;dump;key:Tab;dump;key:Tab;dump;click:RadioButton1;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_EQ(run.widget("Button1", 0)["focus"], "1");
  EXPECT_EQ(run.widget("RadioButton2", 1)["focus"], "1") << "the checked radio button is the stop";
  EXPECT_EQ(run.widget("ComboBox1", 2)["focus"], "1") << run.transcript();
  // The third Tab wraps round from the combo box to the first control.
  EXPECT_EQ(run.widget("Button1", 3)["focus"], "1") << "the disabled Button2 is skipped";
  // Choosing one radio button clears the other, and the combo box stays usable even with Stable
  // chosen.
  EXPECT_EQ(run.widget("RadioButton1", 4)["active"], "1");
  EXPECT_EQ(run.widget("RadioButton2", 4)["active"], "0");
  EXPECT_EQ(run.widget("ComboBox1", 4)["sensitive"], "1");
}

TEST(Startup, DisabledUpdateButtonDoesNothing) {
  // The pause gives an unwanted reaction time to show up before the window is dumped and closed.
  const RunResult run = run_korvinet({.actions = "shown;click:Button2;sleep:300;dump;close"});
  ASSERT_EQ(run.exit_code, 0) << run.transcript();
  EXPECT_TRUE(run.dialogs().empty()) << run.transcript();
  // No command in the log means that the click did not start anything in the host, not merely that
  // no dialog appeared.
  EXPECT_TRUE(run.commands().empty());
  EXPECT_EQ(run.widget("Button2")["sensitive"], "0");
}

// Started as root for another user (as pkexec starts it), the window loads
// no code its caller names, and says so; the toolkit's other options work.
TEST(Startup, ThePrivilegedWindowLoadsOnlyItsOwnCode) {
  // The wrapper sets the variable that pkexec or sudo would leave behind; exit and marked are what
  // that start must lead to.
  struct Case {
    const char* name;
    std::vector<std::string> wrapper;
    std::vector<std::string> args;
    int exit;
    bool marked;
  };
  const std::string module = KORVINET_MARK_MODULE;
  const std::vector<std::string> pkexec = {"env", "PKEXEC_UID=1000"};
  const std::vector<std::string> sudo = {"env", "SUDO_UID=1000"};
  // The module option is refused in both spellings, joined by "=" and as two words. The same
  // option is accepted when neither variable is set, which also proves that the module can load
  // and leave its mark, so its absence in the other cases means something.
  const Case cases[] = {
      {"through pkexec", pkexec, {"--gtk-module=" + module}, 2, false},
      {"through pkexec, the option and its value apart",
       pkexec,
       {"--gtk-module", module},
       2,
       false},
      {"through sudo", sudo, {"--gtk-module=" + module}, 2, false},
      {"root's own session", {}, {"--gtk-module=" + module}, 0, true},
      {"through pkexec, the toolkit's other options",
       pkexec,
       {"--sync", "--name=korvinet-test"},
       0,
       false},
  };
  for (const Case& c : cases) {
    const RunResult r =
        e2e::run_korvinet({.actions = "shown;close", .wrapper = c.wrapper, .args = c.args});
    EXPECT_EQ(r.exit_code, c.exit) << c.name << r.transcript();
    // The mark is looked for in the state directory, which still exists because r owns it.
    EXPECT_EQ(std::filesystem::exists(r.state_dir + "/marked"), c.marked) << c.name;
    if (c.exit == 2) {
      // The whole of standard error is compared, so a refusal must print this one line and nothing
      // else, and it must come before any window is reported.
      EXPECT_EQ(r.errors, message("code-option-refused", {{"option", "--gtk-module"}}) + "\n")
          << c.name;
      EXPECT_TRUE(r.of_kind("window").empty()) << c.name << ": the window came up";
    }
  }
}

}  // namespace
