// The terminal's key decoder, over the bytes that real terminals send.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "term_caps.h"
#include "term_keys.h"
#include "term_terminfo.h"

namespace {

using term::key;

// What the program is given for a key: a plain code, or 0 and a scan code
// with the Ctrl flag; "-" for bytes that are dropped.
std::string show(const term::decoded& d) {
  if (!d.is_key) return "-";
  if (!d.code.extended) return std::to_string(d.code.code);
  return "0," + std::to_string(d.code.code) + (d.code.ctrl ? "+ctrl" : "");
}

// Decodes everything that arrived, with no more bytes coming: the keys in
// order, "-" for each piece dropped.
std::string decode_all(const term::key_table& t, const std::string& bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  int left = static_cast<int>(bytes.size());
  while (left > 0) {
    term::decoded d = term::decode(t, p, left, true);
    if (d.used <= 0 || d.used > left) return out + " <stuck>";
    if (!out.empty()) out += " ";
    out += show(d);
    p += d.used;
    left -= d.used;
  }
  return out;
}

// The first decision on bytes that may still be followed by more.
std::string decode_first(const term::key_table& t, const std::string& bytes) {
  term::decoded d = term::decode(t, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), false);
  if (d.used == 0) return "wait";
  return show(d) + "/" + std::to_string(d.used);
}

term::key_table& builtin_table() {
  static term::key_table t = [] {
    term::key_table table{};
    term::add_builtin_sequences(table);
    return table;
  }();
  return t;
}

struct key_case {
  const char* terminal;
  const char* key_name;
  const char* bytes;
  const char* expected;
};

// What each terminal sends, in normal and in application cursor mode.
const key_case terminal_keys[] = {
    // xterm
    {"xterm", "Up", "\033[A", "0,72"},
    {"xterm", "Up (application)", "\033OA", "0,72"},
    {"xterm", "Down", "\033[B", "0,80"},
    {"xterm", "Right", "\033OC", "0,77"},
    {"xterm", "Left", "\033[D", "0,75"},
    {"xterm", "Home", "\033[H", "0,71"},
    {"xterm", "Home (application)", "\033OH", "0,71"},
    {"xterm", "End", "\033[F", "0,79"},
    {"xterm", "End (application)", "\033OF", "0,79"},
    {"xterm", "Ins", "\033[2~", "0,82"},
    {"xterm", "Del", "\033[3~", "0,83"},
    {"xterm", "PgUp", "\033[5~", "0,73"},
    {"xterm", "PgDn", "\033[6~", "0,81"},
    {"xterm", "F1", "\033OP", "0,59"},
    {"xterm", "F4", "\033OS", "0,62"},
    {"xterm", "F5", "\033[15~", "0,63"},
    {"xterm", "F6", "\033[17~", "0,64"},
    {"xterm", "F10", "\033[21~", "0,68"},
    {"xterm", "F11", "\033[23~", "0,133"},
    {"xterm", "F12", "\033[24~", "0,134"},
    {"xterm", "Ctrl+Left", "\033[1;5D", "0,115+ctrl"},
    {"xterm", "Ctrl+Right", "\033[1;5C", "0,116+ctrl"},
    {"xterm", "Ctrl+Shift+Left", "\033[1;6D", "0,115+ctrl"},
    {"xterm", "Ctrl+Up", "\033[1;5A", "0,72+ctrl"},
    {"xterm", "Ctrl+Home", "\033[1;5H", "0,119+ctrl"},
    {"xterm", "Ctrl+End", "\033[1;5F", "0,117+ctrl"},
    {"xterm", "Ctrl+PgUp", "\033[5;5~", "0,132+ctrl"},
    {"xterm", "Ctrl+PgDn", "\033[6;5~", "0,118+ctrl"},
    {"xterm", "Ctrl+Del", "\033[3;5~", "0,83+ctrl"},
    {"xterm", "Ctrl+F1", "\033[1;5P", "0,94+ctrl"},
    {"xterm", "Ctrl+F12", "\033[24;5~", "0,138+ctrl"},
    {"xterm", "Shift+Up", "\033[1;2A", "0,72"},
    {"xterm", "Shift+F1", "\033[1;2P", "0,84"},
    {"xterm", "Shift+Tab", "\033[Z", "0,15"},
    {"xterm", "Alt+Left", "\033[1;3D", "-"},
    {"xterm", "Alt+Del", "\033[3;3~", "-"},
    {"xterm", "keypad Enter", "\033OM", "13"},
    {"xterm", "keypad 7", "\033Ow", "55"},
    {"xterm", "Backspace", "\177", "8"},
    {"xterm", "Ctrl+Backspace", "\010", "8"},
    {"xterm", "Enter", "\r", "13"},
    {"xterm", "Tab", "\t", "9"},
    {"xterm", "Ctrl+C", "\003", "3"},
    {"xterm", "Ctrl+Z", "\032", "26"},
    {"xterm", "Ctrl+\\", "\034", "28"},
    {"xterm", "Ctrl+2 (a NUL byte)", "", "0,3+ctrl"},
    // tmux and GNU screen (TERM=tmux-256color, screen)
    {"tmux", "Home", "\033[1~", "0,71"},
    {"tmux", "End", "\033[4~", "0,79"},
    {"tmux", "Ctrl+Left", "\033[1;5D", "0,115+ctrl"},
    {"tmux", "Ctrl+Right", "\033[1;5C", "0,116+ctrl"},
    {"tmux", "Up", "\033[A", "0,72"},
    {"tmux", "Up (application)", "\033OA", "0,72"},
    {"screen", "Home", "\033[1~", "0,71"},
    {"screen", "End", "\033[4~", "0,79"},
    {"screen", "Ctrl+Left (old xterm form)", "\033O5D", "0,115+ctrl"},
    {"screen", "Ctrl+Right (old form)", "\033[5C", "0,116+ctrl"},
    // the Linux console
    {"linux", "Up", "\033[A", "0,72"},
    {"linux", "PgDn", "\033[6~", "0,81"},
    {"linux", "Del", "\033[3~", "0,83"},
    {"linux", "Home", "\033[1~", "0,71"},
    {"linux", "F1", "\033[[A", "0,59"},
    {"linux", "F5", "\033[[E", "0,63"},
    {"linux", "F6", "\033[17~", "0,64"},
    // rxvt
    {"rxvt", "Home", "\033[7~", "0,71"},
    {"rxvt", "End", "\033[8~", "0,79"},
    {"rxvt", "F1", "\033[11~", "0,59"},
    {"rxvt", "Ctrl+Left", "\033Od", "0,115+ctrl"},
    {"rxvt", "Ctrl+Right", "\033Oc", "0,116+ctrl"},
    {"rxvt", "Ctrl+Del", "\033[3^", "0,83+ctrl"},
    {"rxvt", "Shift+Up", "\033[a", "0,72"},
};

void PrintTo(const key_case& c, std::ostream* os) { *os << c.terminal << " " << c.key_name; }

class TerminalKeys : public ::testing::TestWithParam<key_case> {};

TEST_P(TerminalKeys, DecodeToThePcCodes) {
  const key_case& c = GetParam();
  std::string bytes = c.bytes[0] == 0 ? std::string(1, '\0') : std::string(c.bytes);
  EXPECT_EQ(decode_all(builtin_table(), bytes), c.expected) << c.terminal << " " << c.key_name;
}

INSTANTIATE_TEST_SUITE_P(Builtin, TerminalKeys, ::testing::ValuesIn(terminal_keys));

TEST(KeyDecoder, CyrillicArrivesAsItsCodePageByte) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_all(t, "А"), "128");
  EXPECT_EQ(decode_all(t, "Я"), "159");
  EXPECT_EQ(decode_all(t, "а"), "160");
  EXPECT_EQ(decode_all(t, "п"), "175");
  EXPECT_EQ(decode_all(t, "р"), "224");
  EXPECT_EQ(decode_all(t, "я"), "239");
  EXPECT_EQ(decode_all(t, "Ё"), "240");
  EXPECT_EQ(decode_all(t, "ё"), "241");
  EXPECT_EQ(decode_all(t, "№"), "252");
  EXPECT_EQ(decode_all(t, "Да!"), "132 160 33");
}

TEST(KeyDecoder, CharactersTheCodePageLacksAreDropped) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_all(t, "é"), "-");
  EXPECT_EQ(decode_all(t, "€"), "-");
  EXPECT_EQ(decode_all(t, "☺"), "-");        // shown for byte 1, but not typed as it
  EXPECT_EQ(decode_all(t, "😀x"), "- 120");  // four bytes, then a letter
  EXPECT_EQ(decode_all(t, "\xC2\x85"), "-");  // a C1 control
  EXPECT_EQ(decode_all(t, "\xFF" "a"), "- 97");
  EXPECT_EQ(decode_all(t, "\x80" "a"), "- 97");
}

TEST(KeyDecoder, UnfinishedUtf8WaitsThenIsDropped) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_first(t, "\xD0"), "wait");
  EXPECT_EQ(decode_first(t, "\xE2\x82"), "wait");
  EXPECT_EQ(decode_all(t, "\xD0"), "-");
  EXPECT_EQ(decode_all(t, "\xD0" "a"), "- 97");  // a lead byte without its continuation
}

TEST(KeyDecoder, EscAloneWaitsForTheDelayThenIsEsc) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_first(t, "\033"), "wait");
  EXPECT_EQ(decode_all(t, "\033"), "27");
}

// Alt+Esc arrives as two Escs at once; the ballot must not be cast by it, and
// no Esc may be left over to be typed into the lock's field.
TEST(KeyDecoder, AltEscIsDroppedWhole) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_first(t, "\033\033"), "wait");
  EXPECT_EQ(decode_all(t, "\033\033"), "-");
  EXPECT_EQ(decode_first(t, "\033\033x"), "-/2");
  EXPECT_EQ(decode_all(t, "\033\033x"), "- 120");
  EXPECT_EQ(decode_all(t, "\033\033\033"), "- 27");  // Alt+Esc, then Esc
  EXPECT_EQ(decode_all(t, "\033\0334082\r"), "- 52 48 56 50 13");
}

struct mouse_case {
  const char* name;
  std::string bytes;
};

// Mouse reports and the bracketed-paste markers are consumed whole: in the
// booth 'Q' would page on, in the menu 'P' move the highlight.
TEST(KeyDecoder, MouseReportsAndPasteMarkersNeverActAsKeys) {
  const auto& t = builtin_table();
  const mouse_case cases[] = {
      {"X10 press at column 48, row 17", "\033[M Q2"},
      {"X10 release", "\033[M#P2"},
      {"X10 wheel", "\033[M`!!"},
      {"X10 beyond column 95", std::string("\033[M \xC8\x90")},
      {"X10 with a coordinate byte 27", "\033[M \033!"},
      {"SGR press", "\033[<0;48;17M"},
      {"SGR release", "\033[<0;48;17m"},
      {"SGR wheel", "\033[<64;1;1M"},
      {"urxvt", "\033[32;48;17M"},
      {"paste start", "\033[200~"},
      {"paste end", "\033[201~"},
      {"Alt with an X10 report", "\033\033[M Q2"},
  };
  for (const mouse_case& c : cases) {
    EXPECT_EQ(decode_all(t, c.bytes), "-") << c.name;
    EXPECT_EQ(decode_all(t, c.bytes + "q"), "- 113") << c.name;
  }
  // A report still arriving is waited for, and one cut short is dropped.
  for (const char* part : {"\033[M", "\033[M ", "\033[M Q", "\033[<0;48", "\033[200"})
    EXPECT_EQ(decode_first(t, part), "wait") << part + 1;
  EXPECT_EQ(decode_all(t, "\033[M Q"), "-");
  // Keys pasted between the markers are typed as usual.
  EXPECT_EQ(decode_all(t, "\033[200~12\033[201~\r"), "- 49 50 - 13");
}

TEST(KeyDecoder, UnfinishedSequencesWaitAndAreNeverTakenForEsc) {
  const auto& t = builtin_table();
  for (const char* part : {"\033[", "\033O", "\033[1", "\033[1;", "\033[1;5", "\033[[", "\033[2"})
    EXPECT_EQ(decode_first(t, part), "wait") << part + 1;
  // A sequence cut short by a slow link is dropped whole: an Esc would cast
  // the voter's ballot.
  EXPECT_EQ(decode_all(t, "\033[1;5"), "-");
  EXPECT_EQ(decode_all(t, "\033O"), "-");
}

TEST(KeyDecoder, SequencesOfNoUseAreDroppedWhole) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_all(t, "\033[200~x"), "- 120");   // bracketed paste start
  EXPECT_EQ(decode_all(t, "\033[I\033[O"), "- -");   // focus in and out
  EXPECT_EQ(decode_all(t, "\033[?1;2c"), "-");       // a device attributes answer
  EXPECT_EQ(decode_all(t, "\033[1;9D"), "-");        // Meta+Left
  EXPECT_EQ(decode_all(t, "\033Ox"), "56");          // keypad 8 in application mode
  EXPECT_EQ(decode_all(t, "\033O~"), "-");
  // A control character inside a sequence ends it; the character stays a key.
  EXPECT_EQ(decode_all(t, "\033[1\r"), "- 13");
}

TEST(KeyDecoder, AltCombinationsAreDropped) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_all(t, "\033x"), "-");
  EXPECT_EQ(decode_all(t, "\033я"), "-");
  EXPECT_EQ(decode_all(t, "\033\r"), "-");
  EXPECT_EQ(decode_all(t, "\033\033[A"), "-");  // Alt+Up as some terminals send it
  EXPECT_EQ(decode_first(t, "\033\xD0"), "wait");
}

TEST(KeyDecoder, KeysArrivingTogetherAreTakenOneByOne) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_all(t, "\033[A\033OB\033[1;5Dq\r"), "0,72 0,80 0,115+ctrl 113 13");
  EXPECT_EQ(decode_first(t, "\033[A\033[B"), "0,72/3");
}

TEST(KeyDecoder, LineEnds) {
  const auto& t = builtin_table();
  EXPECT_EQ(decode_all(t, "\r\n"), "13");  // one Enter from a terminal that sends both
  EXPECT_EQ(decode_all(t, "\n"), "13");
  EXPECT_EQ(decode_all(t, "\r\r"), "13 13");
}

// A terminal whose terminfo gives its own strings.
const char* fake_terminfo(const char* name) {
  if (std::strcmp(name, "kLFT5") == 0) return "\033[99z";
  if (std::strcmp(name, "kf5") == 0) return "\033Ot";  // as vt100's: keypad 4 elsewhere
  if (std::strcmp(name, "kcuu1") == 0) return "\033A";
  return nullptr;
}

TEST(KeyDecoder, TerminfoComesFirstAndTheCommonSequencesStillWork) {
  term::key_table t{};
  term::add_terminfo_sequences(t, fake_terminfo);
  term::add_builtin_sequences(t);
  EXPECT_EQ(decode_all(t, "\033[99z"), "0,115+ctrl");
  EXPECT_EQ(decode_all(t, "\033Ot"), "0,63");
  EXPECT_EQ(decode_all(t, "\033A"), "0,72");
  EXPECT_EQ(decode_all(t, "\033[1;5D"), "0,115+ctrl");
  EXPECT_EQ(decode_all(t, "\033[1;5C"), "0,116+ctrl");
}

TEST(KeyTable, RefusesWhatIsNotASequence) {
  term::key_table t{};
  EXPECT_FALSE(term::add_sequence(t, nullptr, {1, false, false}));
  EXPECT_FALSE(term::add_sequence(t, "a", {1, false, false}));
  EXPECT_FALSE(term::add_sequence(t, "\033", {1, false, false}));
  EXPECT_FALSE(term::add_sequence(t, "\033[1234567890123456~", {1, false, false}));
  EXPECT_TRUE(term::add_sequence(t, "\033[A", {72, true, false}));
  EXPECT_FALSE(term::add_sequence(t, "\033[A", {80, true, false}));
  EXPECT_EQ(decode_all(t, "\033[A"), "0,72");
}

// A table filled again (a terminal loaded anew) takes the new meanings;
// sequences that only begin alike are told apart.
TEST(KeyTable, FilledAgainFromEmptyTakesTheNewMeanings) {
  term::key_table t{};
  term::add_builtin_sequences(t);
  EXPECT_EQ(decode_all(t, "\033[A"), "0,72");
  t.count = 0;
  EXPECT_TRUE(term::add_sequence(t, "\033[A", {80, true, false}));
  EXPECT_TRUE(term::add_sequence(t, "\033[1;5A", {1, false, false}));
  EXPECT_TRUE(term::add_sequence(t, "\033[1;5", {2, false, false}));
  EXPECT_FALSE(term::add_sequence(t, "\033[1;5A", {3, false, false}));
  EXPECT_EQ(decode_all(t, "\033[A"), "0,80");
  EXPECT_EQ(decode_all(t, "\033[1;5A"), "1");
  EXPECT_EQ(t.count, 3);
}

TEST(KeyTable, HoldsEverySequenceWithTerminfosToo) {
  term::key_table t{};
  term::add_builtin_sequences(t);
  EXPECT_LT(t.count + 40, term::max_sequences);  // room for every terminfo key string
}

// Each terminal's own terminfo strings, as the program loads them.
struct terminfo_case {
  const char* terminal;
  const char* capability;
  const char* expected;
};

const terminfo_case terminfo_keys[] = {
    {"xterm-256color", "kcuu1", "0,72"}, {"xterm-256color", "kcub1", "0,75"},
    {"xterm-256color", "khome", "0,71"}, {"xterm-256color", "kend", "0,79"},
    {"xterm-256color", "kdch1", "0,83"}, {"xterm-256color", "knp", "0,81"},
    {"xterm-256color", "kf1", "0,59"},   {"xterm-256color", "kf12", "0,134"},
    {"xterm-256color", "kLFT5", "0,115+ctrl"}, {"xterm-256color", "kRIT5", "0,116+ctrl"},
    {"tmux-256color", "kcud1", "0,80"},  {"tmux-256color", "khome", "0,71"},
    {"tmux-256color", "kend", "0,79"},   {"tmux-256color", "kpp", "0,73"},
    {"tmux-256color", "kLFT5", "0,115+ctrl"}, {"tmux-256color", "kRIT5", "0,116+ctrl"},
    {"screen", "kcuf1", "0,77"},         {"screen", "khome", "0,71"},
    {"screen", "kend", "0,79"},          {"screen", "kdch1", "0,83"},
    {"linux", "kcuu1", "0,72"},          {"linux", "kf1", "0,59"},
    {"linux", "kf5", "0,63"},            {"linux", "khome", "0,71"},
    {"linux", "kich1", "0,82"},          {"vt100", "kcuu1", "0,72"},
    {"vt100", "kf1", "0,59"},            {"rxvt", "khome", "0,71"},
    {"rxvt", "kend", "0,79"},            {"rxvt", "kf1", "0,59"},
};

void PrintTo(const terminfo_case& c, std::ostream* os) { *os << c.terminal << " " << c.capability; }

class TerminfoKeys : public ::testing::TestWithParam<terminfo_case> {};

TEST_P(TerminfoKeys, DecodeAsTheTerminalMeansThem) {
  const terminfo_case& c = GetParam();
  bool missing = false;
  if (!terminfo::load(c.terminal, missing)) GTEST_SKIP() << "no terminfo entry for " << c.terminal;
  const char* s = terminfo::string(c.capability);
  std::string bytes = s != nullptr ? s : "";
  terminfo::unload();
  ASSERT_FALSE(bytes.empty()) << c.terminal << " lacks " << c.capability;
  term::caps tc{};
  term::key_table t{};
  char why[200];
  ASSERT_TRUE(term::load_caps(tc, t, c.terminal, true, why, sizeof why)) << why;
  EXPECT_EQ(decode_all(t, bytes), c.expected) << c.terminal << " " << c.capability;
}

INSTANTIATE_TEST_SUITE_P(Terminfo, TerminfoKeys, ::testing::ValuesIn(terminfo_keys));

// Where terminfo lacks kLFT5 and kRIT5 the common xterm sequences still
// give Ctrl+Left and Ctrl+Right.
TEST(TerminfoKeys, CtrlArrowsWorkWhereTerminfoLacksThem) {
  for (const char* terminal : {"screen", "linux", "vt100"}) {
    term::caps tc{};
    term::key_table t{};
    char why[200];
    if (!term::load_caps(tc, t, terminal, true, why, sizeof why)) continue;
    EXPECT_EQ(decode_all(t, "\033[1;5D"), "0,115+ctrl") << terminal;
    EXPECT_EQ(decode_all(t, "\033[1;5C"), "0,116+ctrl") << terminal;
  }
}

}  // namespace

namespace {

struct delay_case {
  const char* name;
  std::vector<std::pair<const char*, const char*>> variables;
  int expected;
};
const delay_case* current_delay_case = nullptr;

const char* fake_environment(const char* name) {
  for (const auto& [n, v] : current_delay_case->variables)
    if (std::strcmp(n, name) == 0) return v;
  return nullptr;
}

}  // namespace

TEST(EscDelay, LongerWhereTheTerminalIsReachedOverSsh) {
  const delay_case cases[] = {
      {"a local terminal", {{"TERM", "xterm"}, {"DISPLAY", ":0"}}, term::local_esc_delay_ms},
      {"ssh with a terminal", {{"SSH_CONNECTION", "10.0.0.2 50514 10.0.0.1 22"}, {"SSH_TTY", "/dev/pts/3"}},
       term::remote_esc_delay_ms},
      {"SSH_CONNECTION alone", {{"SSH_CONNECTION", "10.0.0.2 50514 10.0.0.1 22"}}, term::remote_esc_delay_ms},
      {"SSH_CLIENT alone", {{"SSH_CLIENT", "10.0.0.2 50514 22"}}, term::remote_esc_delay_ms},
      {"SSH_TTY alone", {{"SSH_TTY", "/dev/pts/3"}}, term::remote_esc_delay_ms},
      {"empty values", {{"SSH_CONNECTION", ""}, {"SSH_TTY", ""}}, term::local_esc_delay_ms},
  };
  for (const delay_case& c : cases) {
    current_delay_case = &c;
    EXPECT_EQ(term::esc_delay_ms(fake_environment), c.expected) << c.name;
  }
  EXPECT_EQ(term::local_esc_delay_ms, 50);
  EXPECT_GE(term::remote_esc_delay_ms, 500);
}
