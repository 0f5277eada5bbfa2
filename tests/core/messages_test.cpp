#include "core/messages.h"

#include <gtest/gtest.h>

#include <set>

#include "support/fixtures.h"

namespace {

// The program's table says word for word what the tests expect, no message
// more or less.
TEST(Messages, TheTableIsTheFixtureWordForWord) {
  const std::map<std::string, std::string> expected = testing_support::message_texts();
  std::set<std::string> seen;
  for (const core::MessageText& m : core::messages()) {
    const std::string key(m.key);
    EXPECT_TRUE(seen.insert(key).second) << key << " twice";
    const auto found = expected.find(key);
    ASSERT_NE(found, expected.end()) << key << " is not in messages.txt";
    EXPECT_EQ(m.text, found->second) << key;
  }
  EXPECT_EQ(seen.size(), expected.size()) << "messages.txt has a message the program lacks";
}

TEST(Messages, PlaceholdersFilledOnceAndLiterally) {
  struct Case {
    core::Message message;
    std::initializer_list<std::pair<std::string_view, std::string_view>> values;
    const char* text;
  };
  const Case cases[] = {
      {core::Message::NoOs, {}, "Требуется ОС Astra Linux SE 1.8!"},
      {core::Message::NotOffered,
       {{"branch", "1.8.1"}, {"version", "1.8.3"}, {"offered", "1.8.3"}},
       "Ошибка! Ветка frozen 1.8.1 не предлагается для версии ОС 1.8.3! Предлагаются: 1.8.3."},
      // A value with braces in it (a file name) is never taken for a placeholder.
      {core::Message::ReadFailed,
       {{"path", "/x/{reason}"}, {"reason", "Access denied"}},
       "Ошибка! Не удалось прочитать /x/{reason}: Access denied"},
      // A placeholder left without a value stays visible rather than vanishing.
      {core::Message::NoteCode, {}, "код {number}"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::say(c.message, c.values), c.text);
}

}  // namespace
