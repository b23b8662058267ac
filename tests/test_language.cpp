// The operators' messages in their language (language.h): the look-up of a
// Russian message leaves the program's locale and the environment its
// children inherit as they were.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "language.h"

namespace {

const char* const message = "vokar: the cryptography library does not start\n";

TEST(Language, LookUpLeavesLocaleAndEnvironmentAsTheyWere) {
  const struct {
    const char* name;
    const char* language;  // LANGUAGE before the look-up; nullptr: unset
  } cases[] = {{"LANGUAGE unset", nullptr}, {"LANGUAGE of the user", "de:fr"}, {"LANGUAGE empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.language == nullptr) unsetenv("LANGUAGE");
    else setenv("LANGUAGE", c.language, 1);
    EXPECT_EQ(std::string(lang::tr(message)), "vokar: криптографическая библиотека не запускается\n");
    const char* after = std::getenv("LANGUAGE");
    if (c.language == nullptr) EXPECT_EQ(after, nullptr);
    else EXPECT_EQ(std::string(after != nullptr ? after : "<unset>"), c.language);
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  unsetenv("LANGUAGE");
}

}  // namespace
