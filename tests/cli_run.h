// The command line run in process, as main runs it: its status and what it
// wrote on its standard output and standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"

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

}  // namespace cli_test
