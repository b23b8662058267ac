// The one parser of the commands' arguments: options anywhere before "--",
// each as "--name value" or "--name=value", and the paths.
#include "options.h"

#include <cstring>

#include "commands.h"
#include "language.h"
#include "output.h"

namespace cli {

namespace {

// A parsed command_line only points into these two arrays, so a second parse_line overwrites what
// the first one handed out.
char* paths[max_paths];
const char* values_given[max_options][max_paths];

// The option of the row that the argument names; nullptr for none. value:
// what follows its '=', nullptr without one.
const option* option_named(const command& c, const char* argument, const char*& value, int& index) {
  // A matching beginning is not enough: what follows the name must be the end or, for an option
  // with a value, '='. Thus "--format=csv" gives "csv", while "--formats" goes on to the later
  // rows and a flag written with '=' matches none.
  for (int i = 0; i < c.option_count; ++i) {
    const option& o = c.options[i];
    std::size_t length = std::strlen(o.name);
    if (std::strncmp(argument, o.name, length) != 0) continue;
    if (argument[length] == 0) value = nullptr;
    else if (argument[length] == '=' && o.takes_value) value = argument + length + 1;
    else continue;
    index = i;
    return &o;
  }
  return nullptr;
}

}  // namespace

int usage_error(FILE* err, const command* c, const char* why866, const char* given) {
  std::fputs("vokar: ", err);
  say(err, why866);
  if (given != nullptr) say_name(err, given);
  std::fputc('\n', err);
  // A row without a usage line of its own falls through to the list of every command.
  if (c != nullptr && c->usage866 != nullptr) {
    say(err, lang::tr866("Usage: "));
    say(err, lang::tr866(c->usage866));
    std::fputc('\n', err);
    return 2;
  }
  say(err, lang::tr866("Usage:\n"));
  std::fputs("  vokar\n", err);  // the full screen
  for (int i = 0; i < command_count; ++i) {
    if (commands[i].usage866 == nullptr) continue;
    std::fputs("  ", err);
    say(err, lang::tr866(commands[i].usage866));
    std::fputc('\n', err);
  }
  return 2;
}

bool asks_for_help(int argc, char** argv) {
  // The arguments are only compared, not parsed, so --help is found even among arguments that
  // parse_line would refuse.
  for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--help") == 0) return true;
  return false;
}

int command_help(const command& c, FILE* out, FILE* err) {
  say(out, lang::tr866("Usage: "));
  say(out, lang::tr866(c.usage866));
  std::fputs("\n\n", out);
  // The help's lines after its first, which is the usage shown above.
  const char* rest = c.help866 == nullptr ? nullptr : std::strchr(lang::tr866(c.help866), '\n');
  if (rest != nullptr) say(out, rest + 1);
  if (c.details866 != nullptr) say(out, lang::tr866(c.details866));
  return output_done(out, err);
}

int parse_line(const command& c, int argc, char** argv, command_line& into, FILE* err) {
  into = command_line{};
  into.paths = paths;
  for (int i = 0; i < max_options; ++i) into.every[i] = values_given[i];
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" is a path, and so is everything after "--", whatever it begins with.
    if (!options_end && a[0] == '-' && a[1] != 0) {
      if (std::strcmp(a, "--") == 0) {
        options_end = true;
        continue;
      }
      const char* value = nullptr;
      int index = 0;
      const option* o = option_named(c, a, value, index);
      if (o == nullptr) return usage_error(err, &c, lang::tr866("unknown option: "), a);
      // The next argument is taken as the value even when it begins with '-', and i moves past it.
      // "--name=" gives an empty value, which is not a missing one.
      if (o->takes_value && value == nullptr) {
        if (i + 1 == argc) return usage_error(err, &c, lang::tr866(o->missing866), nullptr);
        value = argv[++i];
      }
      if (o->valid != nullptr && !o->valid(value)) return usage_error(err, &c, lang::tr866(o->invalid866), value);
      // For an option that repeats, "--key a --key b" leaves "b" in values, and both in every, in
      // order, with times at 2.
      into.values[index] = o->takes_value ? value : "";
      if (o->takes_value && o->repeats) {
        if (into.times[index] == max_paths) return usage_error(err, &c, lang::tr866("too many times: "), o->name);
        values_given[index][into.times[index]++] = value;
      }
      continue;
    }
    // This check also keeps the write to paths within its array, so a row's most_paths must not
    // exceed max_paths. At that ceiling the message leaves out the argument.
    if (into.count == c.most_paths) {
      if (c.most_paths == max_paths) return usage_error(err, &c, lang::tr866(c.too_many866), nullptr);
      return usage_error(err, &c, lang::tr866(c.too_many866), a);
    }
    paths[into.count++] = argv[i];
  }
  if (into.count < c.least_paths) return usage_error(err, &c, lang::tr866(c.no_path866), nullptr);
  return 0;
}

}  // namespace cli
