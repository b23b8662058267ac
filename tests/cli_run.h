// The command line run in process, as main runs it: its status and what it
// wrote on its standard output and standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "harness.h"

namespace cli_test {

struct cli_result {
  int status;
  std::string out, err;
};

inline cli_result vokar(std::vector<std::string> args) {
  args.insert(args.begin(), "vokar");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char *out_text = nullptr, *err_text = nullptr;
  size_t out_len = 0, err_len = 0;
  FILE* out = open_memstream(&out_text, &out_len);
  FILE* err = open_memstream(&err_text, &err_len);
  int status = cli::run(static_cast<int>(args.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  cli_result r{status, std::string(out_text, out_len), std::string(err_text, err_len)};
  std::free(out_text);
  std::free(err_text);
  return r;
}

// The whole program, and the command line over its files read in a UTF-8
// locale unless a test asks for another.
class ProgramWithCommandLine : public harness::Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    Program::TearDown();
  }
};

// The command line in an English locale while this lives: LC_ALL,
// LC_MESSAGES and LANG as they were put back when it ends.
class english_locale {
 public:
  english_locale() {
    for (int i = 0; i < 3; ++i) {
      const char* v = std::getenv(variables[i]);
      was_set[i] = v != nullptr;
      if (was_set[i]) before[i] = v;
      unsetenv(variables[i]);
    }
    setenv("LANG", "en_US.UTF-8", 1);
  }
  ~english_locale() {
    for (int i = 0; i < 3; ++i)
      if (was_set[i]) setenv(variables[i], before[i].c_str(), 1);
      else unsetenv(variables[i]);
  }
  english_locale(const english_locale&) = delete;
  english_locale& operator=(const english_locale&) = delete;

 private:
  static constexpr const char* variables[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string before[3];
  bool was_set[3];
};

}  // namespace cli_test
