// The command line: one row a command (options, usage, help) and one
// parser; anything else is refused with the usage, never answered by the
// full screen.
#include "cli.h"

#include <cstring>

#include "commands.h"
#include "counts.h"
#include "cp866.h"
#include "language.h"
#include "options.h"
#include "output.h"

namespace cli {

namespace {

// Stays in English here and is looked up only when help prints it: a constexpr text is fixed
// before run has called choose_encoding.
constexpr const char* help_head = lang::N_(
    "vokar - secret ballot on one computer.\n"
    "\n"
    "  vokar\n"
    "      the full-screen voting program (in the election's directory).\n"
    "  vokar --trial\n"
    "      a trial vote in the same directory: the count in vokar.trial, the\n"
    "      report in vokar.trial.rep, every screen marked as a trial; never\n"
    "      mixed with the election's count.\n");

// Printed last by help, after the rows' own texts, so what holds for several commands is said
// once, here. The longer form that a single command adds after its --help is paths_and_keys.
constexpr const char* help_tail = lang::N_(
    "\n"
    "PATH - a count file (vokar.sav, vokar.old or a copy of one) or a directory\n"
    "with one count file; with --trial, of a trial's count (vokar.trial,\n"
    "vokar.trial.old).\n"
    "The files are only read. Exit status: 0 done, 1 a check failed, 2 a bad\n"
    "command line or a file that cannot be read.\n"
    "In full: man vokar.\n");

// Joins the head, the help text of each row of the table in the table's order, and the tail. A new
// command therefore appears here by its row alone. The parsed line goes unused: the parameter is
// there because the table calls every command through the same signature.
int help(const command_line&, FILE* out, FILE* err) {
  say(out, lang::tr866(help_head));
  // A row without a help text is skipped: --version has none, since the row of --help already
  // names both.
  for (int i = 0; i < command_count; ++i)
    if (commands[i].help866 != nullptr) say(out, lang::tr866(commands[i].help866));
  say(out, lang::tr866(help_tail));
  // The exit status is that of the writing: help has nothing else that could fail, but `vokar
  // --help` into a full disk must not end with 0.
  return output_done(out, err);
}

// VOKAR_VERSION has to be a string literal: it is joined to its neighbours at compile time, so a
// plain number there would not build.
int version(const command_line&, FILE* out, FILE* err) {
  std::fputs("vokar " VOKAR_VERSION "\n", out);
  return output_done(out, err);
}

// Turns the index of format_named into the yes or no that an option's check gives the parser. The
// comparison has to be with 0 and not a test for non-zero, since text, a good format, has the
// index 0 and only -1 means none.
bool is_format(const char* value) { return format_named(value) >= 0; }

// The number in the text is max_machines written out; when that limit changes, this message, its
// twin in take_counts and their translations change with it.
constexpr const char* too_many_counts = lang::N_("more than 4096 count files");
constexpr const char* no_count = lang::N_("no count file or directory given");
// Shared by the --key rows of results, verify and protocol, so that the three refuse a missing
// file in the same words.
constexpr const char* no_key_file = lang::N_("--key needs a file of public keys");
// The parser's limit on paths and the size of the machines array are two constants in two headers.
// Kept equal, a line with too many paths is refused by the parser with the command's usage, before
// take_counts comes to its own check.
static_assert(max_paths == max_machines);

// What --help after results, verify and protocol adds to their lines of the help.
constexpr const char* paths_and_keys = lang::N_(
    "\n"
    "PATH - a count file (vokar.sav, vokar.old, vokar.old2 ... or a copy) or a\n"
    "directory where it is the only one; a directory with several count files\n"
    "is not taken: give the file by name. A FILE of keys - the machines' public\n"
    "keys (vokar.pub), one a line; --key may be repeated. With --key every\n"
    "count file must be signed by a listed key, each key signing at most one\n"
    "file, and a machine whose key signed none is named as not handed in.\n"
    "Exit status: 0 done, 1 a check failed, 2 a bad command line or a file\n"
    "that cannot be read. In full: man vokar.\n");

}  // namespace

// The texts of the rows are English messages (lang::N_), said through lang::tr866.
const command commands[] = {
    {"results", lang::N_("vokar results [--format text|csv|json] [--by-machine] [--key FILE]... [--trial [--expect FILE]] PATH..."),
     lang::N_("  vokar results [--format text|csv|json] [--by-machine] [--key FILE]... [--trial [--expect FILE]] PATH...\n"
              "      the results of one or more machines together: the sum of the voters\n"
              "      and of each candidate's marks for, against and abstaining;\n"
              "      --by-machine adds each file's results. text - the report's table,\n"
              "      csv - for spreadsheets (UTF-8), json - for programs. --key: the\n"
              "      machines' public keys handed to the commission (vokar results --help).\n"
              "      --trial: the results of a trial vote (and those alone); --expect: a\n"
              "      comparison with the plan (CSV in the columns of --format csv), each\n"
              "      difference.\n"),
     {{"--format", true, false, lang::N_("--format needs a format: text, csv or json"), is_format,
       lang::N_("unknown format: ")},
      {"--by-machine", false, false, nullptr, nullptr, nullptr},
      {"--key", true, true, no_key_file, nullptr, nullptr},
      {"--trial", false, false, nullptr, nullptr, nullptr},
      {"--expect", true, false, lang::N_("--expect needs a plan file (CSV)"), nullptr, nullptr}},
     5, 1, max_paths, no_count, too_many_counts, results, paths_and_keys},
    {"verify", lang::N_("vokar verify [--key FILE]... [--trial] PATH..."),
     lang::N_("  vokar verify [--key FILE]... [--trial] PATH...\n"
              "      checks a machine's files before they are trusted: the count file's\n"
              "      CRC-32 and signature, its key among the commission's (--key: the\n"
              "      machines' public keys, vokar.pub; without --key the check fails),\n"
              "      the count's rules, whether the count is ended, copies of one machine,\n"
              "      the chain of the log vokar.log, its last line in the count file, the\n"
              "      ballots cast in the log against the voters (vokar verify --help).\n"
              "      --trial: the files of a trial vote (and those alone).\n"),
     {{"--key", true, true, no_key_file, nullptr, nullptr},
      {"--trial", false, false, nullptr, nullptr, nullptr}},
     2, 1, max_paths, no_count, too_many_counts, verify, paths_and_keys},
    {"protocol",
     lang::N_("vokar protocol [--title TEXT] [--registered N] [--rule RULE] [--seats N]\n"
              "      [--quorum PERCENT] [--signers N] [--key FILE]... [--format text|pdf] [-o FILE] [--trial] PATH..."),
     lang::N_("  vokar protocol [--title TEXT] [--registered N] [--rule RULE] [--seats N]\n"
              "                 [--quorum PERCENT] [--signers N] [--key FILE]... [--format text|pdf]\n"
              "                 [-o FILE] [--trial] PATH...\n"
              "      the commission's protocol: the machines, the turnout, FOR, AGAINST and\n"
              "      ABSTAINED with their shares, each candidate's outcome by the rule\n"
              "      (voters - FOR from more than half of the voters, registered - from more\n"
              "      than half of those entitled to vote, two-thirds - from at least two\n"
              "      thirds of the voters, more-for - more FOR than AGAINST), --seats - at\n"
              "      most N elected a topic, --quorum - the least turnout, lines for the\n"
              "      signatures; --key - as for results. text - 80 columns, pdf - A4\n"
              "      (cairo, pango); -o - to a file (vokar protocol --help). --trial: the\n"
              "      protocol of a trial vote (and of that alone), marked on every page.\n"),
     {{"--title", true, false, lang::N_("--title needs a text"), nullptr, nullptr},
      {"--registered", true, false, lang::N_("--registered needs a number"), is_registered,
       lang::N_("--registered: the number of those entitled to vote is needed, from 1: ")},
      {"--rule", true, false, lang::N_("--rule needs a rule: voters, registered, two-thirds or more-for"), is_rule,
       lang::N_("unknown rule (voters, registered, two-thirds, more-for): ")},
      {"--seats", true, false, lang::N_("--seats needs a number"), is_seats, lang::N_("--seats: the number of seats is needed, 1 to 32: ")},
      {"--quorum", true, false, lang::N_("--quorum needs a percentage"), is_quorum,
       lang::N_("--quorum: a percentage from 0 to 100 is needed (50 or 66.7): ")},
      {"--signers", true, false, lang::N_("--signers needs a number"), is_signers,
       lang::N_("--signers: the number of members is needed, 0 to 50: ")},
      {"--key", true, true, no_key_file, nullptr, nullptr},
      {"--format", true, false, lang::N_("--format needs a format: text or pdf"), is_protocol_format,
       lang::N_("unknown format: ")},
      {"-o", true, false, lang::N_("-o needs a file"), nullptr, nullptr},
      {"--trial", false, false, nullptr, nullptr, nullptr}},
     10, 1, max_paths, no_count, too_many_counts, protocol, paths_and_keys},
    {"--new-key", lang::N_("vokar --new-key DIR"),
     lang::N_("  vokar --new-key DIR\n"
              "      a new machine key pair: DIR/vokar.key (secret) and\n"
              "      DIR/vokar.pub (public, for verify --key).\n"),
     {}, 0, 1, 1, lang::N_("no directory given for the keys"), lang::N_("one argument too many: "), new_key, nullptr},
    {"--help", "vokar --help | --version", "  vokar --help, vokar --version\n", {}, 0, 0, 0, nullptr, nullptr, help,
     nullptr},
    {"--version", nullptr, nullptr, {}, 0, 0, 0, nullptr, nullptr, version, nullptr},
};
// Worked out from the array, so a new row needs no change here. The number of options inside a row
// is not: it is written by hand after the braces (5 for results, 2 for verify, 10 for protocol)
// and must follow each option added or removed.
const int command_count = sizeof commands / sizeof commands[0];

// Commands end through this, so that a result cut short is never reported as done. The status is 2
// and not 1, because 1 tells a script that a check of the files failed.
int output_done(FILE* out, FILE* err) {
  // Both tests are needed, the flush first. Text still in the buffer can fail only when it is
  // flushed; a block that failed earlier leaves the stream's error flag set even when the last
  // flush succeeds, and ferror finds that one.
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fputs("vokar: ", err);
  say(err, lang::tr866("output error: the result was not written whole\n"));
  return 2;
}

// Looks the first argument up in the table and hands the rest to that row. The name has to come
// first and match whole: `vokar --key k results` ends as an unknown option, as --key is no row.
int run(int argc, char** argv, FILE* out, FILE* err) {
  // Precedes everything else because each way out below, an answer or a refusal, says some text.
  choose_encoding();
  // The flag is a global and outlives the call: without the reset, a second run in one process
  // would keep the --trial of the first.
  trial_counts = false;  // only results, verify and protocol take a trial's counts, with --trial
  const char* first = argv[1];
  for (int i = 0; i < command_count; ++i) {
    const command& c = commands[i];
    if (std::strcmp(first, c.name) != 0) continue;
    // --help and --version stand alone.
    if (c.most_paths == 0 && c.option_count == 0 && argc > 2)
      return usage_error(err, nullptr, lang::tr866("unknown option: "), first);
    // Asked before the line is parsed, so that `vokar results --help` gets its help and not the
    // complaint that no count file was given. The 2 skips the program's name and the command: in
    // `vokar results a --help` argc is 4 and two arguments are left to look at. A row without
    // options, such as --new-key, does not come this way, and its arguments go straight to the
    // parser.
    if (c.option_count > 0 && asks_for_help(argc - 2, argv + 2)) return command_help(c, out, err);
    command_line line;
    // A status other than 0 ends the run before the command has started, so a command can count on
    // a line that the parser has accepted.
    if (int status = parse_line(c, argc - 2, argv + 2, line, err); status != 0) return status;
    // What the command returns becomes the exit status unchanged, hence the shared meaning of 0, 1
    // and 2 in all of them.
    return c.run(line, out, err);
  }
  // Reached only when no row has the name. The dash chooses just the wording; both ways refuse. An
  // empty first argument has no dash and is called an unknown command.
  if (first[0] == '-') return usage_error(err, nullptr, lang::tr866("unknown option: "), first);
  return usage_error(err, nullptr, lang::tr866("unknown command: "), first);
}

}  // namespace cli
