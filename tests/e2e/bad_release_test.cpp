// Damaged or odd release files: the program shows what it can and never
// crashes, hangs or makes the toolkit complain.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD, what a label shows for a bad byte

TEST(BadReleaseFiles, ShownAsFarAsTheyCanBe) {
  struct Case {
    const char* name;
    std::vector<std::string> simhost;
    std::string label2, label4;
  };
  const Case cases[] = {
      {"invalid UTF-8",
       {"--put", "/etc/astra_version=1.8\\xc3\\x28\\n", "--put",
        "/etc/astra/build_version=\\xff\\xfe\\xfd"},
       std::string("Версия ОС: 1.8") + R + "(",
       std::string("Оперативное обновление: ") + R + R + R},
      {"NUL bytes",
       {"--put", std::string("/etc/astra_version=\\x00") + e2e::kRelease + "\\n", "--put",
        "/etc/astra/build_version=1.8\\x00.3.2\\n"},
       std::string("Версия ОС: ") + R + e2e::kRelease,
       std::string("Оперативное обновление: 1.8") + R + ".3.2"},
      {"only a CR",
       {"--put", "/etc/astra_version=\\r", "--put", "/etc/astra/build_version=\\r\\n"},
       "Версия ОС: ",
       "Оперативное обновление: "},
      {"FIFO with no writer",
       {"--setup", "rm /etc/astra/build_version && mkfifo /etc/astra/build_version"},
       std::string("Версия ОС: ") + e2e::kRelease,
       "Оперативное обновление: "},
  };
  for (const Case& c : cases) {
    const e2e::RunResult run =
        e2e::run_korvinet({.simhost = c.simhost, .actions = "shown;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << c.name << run.transcript();
    EXPECT_TRUE(run.dialogs().empty()) << c.name;
    EXPECT_EQ(run.widget("Label2")["text"], c.label2) << c.name;
    EXPECT_EQ(run.widget("Label4")["text"], c.label4) << c.name;
    EXPECT_EQ(run.errors.find("WARNING"), std::string::npos) << c.name << run.errors;
    EXPECT_EQ(run.errors.find("CRITICAL"), std::string::npos) << c.name << run.errors;
  }
}

TEST(BadReleaseFiles, LineOfSeveralMegabytes) {
  const e2e::RunResult run = e2e::run_korvinet(
      {.simhost = {"--setup", "head -c 6000000 /dev/zero | tr '\\0' 7 >/etc/astra/build_version"},
       .actions = "shown;dump;close",
       // Laying out six million characters takes long in the sanitizer
       // build, the longer on a busy machine.
       .timeout_seconds = 70});
  ASSERT_EQ(run.exit_code, 0) << run.transcript().substr(0, 2000);
  EXPECT_EQ(run.widget("Label4")["text"], "Оперативное обновление: " + std::string(6000000, '7'));
  EXPECT_EQ(run.widget("Label2")["text"], std::string("Версия ОС: ") + e2e::kRelease);
}

// A host on another release: the window shows it as it is and refuses to
// move it, in a box, staying as it was (its controls, its labels).
TEST(OtherReleases, TheWindowShowsThemAndRefusesTheClick) {
  for (const char* version : {"1.7.5", "2.12", ""}) {
    const e2e::RunResult run = e2e::run_korvinet(
        {.simhost = {"--put", std::string("/etc/astra_version=") + version + "\\n"},
         .actions = "shown;dump;click:Button1;dialog:ok;dump;click:RadioButton1;click:Button1;"
                    "dialog:ok;dump;close"});
    ASSERT_EQ(run.exit_code, 0) << version << run.transcript();
    EXPECT_EQ(run.dialog_texts(), (std::vector<std::string>{testing_support::message("no-os"),
                                                            testing_support::message("no-os")}))
        << version << run.transcript();
    EXPECT_EQ(run.widget("Label2", 0)["text"], std::string("Версия ОС: ") + version) << version;
    for (const char* name : {"Label2", "Label4", "ComboBox1", "Button2"})
      for (const char* field : {"text", "index", "items", "sensitive"})
        EXPECT_EQ(run.widget(name, 1)[field], run.widget(name, 0)[field])
            << version << ": " << name << " " << field << " changed by the refusal";
    EXPECT_EQ(run.widget("Button2", 2)["sensitive"], "0") << version;
    EXPECT_TRUE(run.commands().empty()) << version << run.transcript();
    EXPECT_EQ(run.after("sources.list"), testing_support::kOldList) << version;
  }
}

}  // namespace
