// vokar.dat contents through file loading, from main: "ВВОД ДАННЫХ", "Файл".
// The result must be either a definition within every limit, as an
// independent reading of the file gives it, with the success message; or a
// refusal that names the fault, with the store unchanged to the last byte.
// Then a voter casts a ballot and the report goes to vokar.rep, over
// whatever names the file brought.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>

#include "cp866.h"
#include "mem.h"
#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "common.h"

namespace {

using namespace fuzz;
using app::max_candidates;
using app::max_topics;

// ---- The file as an independent reader takes it ------------------------------

struct reading {
  bool accepted = false;
  std::string reason;  // the refusal's reason line
  int line = 0;        // the line it names, 0 for none
  std::string below[3] = {" Данные не изменены"_866, "", ""};  // the rows below the line's, when it names one
  int nspiska = 0;
  std::string titles[max_topics];
  int n[max_topics] = {};
  std::string names[max_topics][max_candidates];
};

// Well-formed UTF-8 as glibc's converter judges it, into code points; false
// with where the first sequence that is not begins.
bool decode_utf8(const std::string& in, std::u32string& out, std::size_t& bad_at) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) violation("no iconv from UTF-8");
  std::string buf(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = buf.data();
  std::size_t left = in.size(), room = buf.size();
  bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1) && left == 0;
  iconv_close(cd);
  bad_at = static_cast<std::size_t>(src - in.data());
  out.clear();
  for (std::size_t i = 0; ok && i + 4 <= buf.size() - room; i += 4)
    out += static_cast<char32_t>(static_cast<unsigned char>(buf[i]) | static_cast<unsigned char>(buf[i + 1]) << 8 |
                                 static_cast<unsigned char>(buf[i + 2]) << 16 |
                                 static_cast<unsigned char>(buf[i + 3]) << 24);
  return ok;
}

int code_page_byte(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  for (int b = 0x80; b < 256; ++b)
    if (cp866::glyph[b] == u) return b;
  return -1;
}

std::string shown(const char* format, long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

class reader {
 public:
  // A text file: a byte 26 ends it, a line end 13 10 reads as 10.
  explicit reader(const std::string& file) {
    std::string text = file.substr(0, file.find('\x1a'));
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) s += text[i];
  }
  std::size_t size() const { return s.size(); }
  // UTF-8 (a byte-order mark, or well-formed with a character beyond
  // ASCII) into code page 866; false with the refusal when it cannot be.
  bool to_code_page(reading& d) {
    bool marked = s.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::string body = marked ? s.substr(3) : s;
    std::u32string chars;
    std::size_t good = 0;
    if (!decode_utf8(body, chars, good)) {
      if (!marked) return true;
      d.reason = " ошибка в UTF-8"_866;
      d.line = 1 + static_cast<int>(std::count(body.begin(), body.begin() + static_cast<long>(good), '\n'));
      return false;
    }
    bool beyond = false;
    for (char32_t u : chars) beyond |= u >= 0x80;
    if (!marked && !beyond) return true;
    std::string out;
    for (char32_t u : chars) {
      int b = code_page_byte(u);
      if (b < 0) {
        d.reason = shown(" нет в 866: U+%04lX"_866, static_cast<long>(u));
        d.line = 1 + static_cast<int>(std::count(out.begin(), out.end(), '\n'));
        return false;
      }
      out += static_cast<char>(b);
    }
    s = out;
    converted = true;
    return true;
  }
  enum result { number, not_a_number, control, frame, end };
  // A count is a whole word of digits with an optional sign.
  result count(long& v) {
    std::string& w = last_count;
    if (!token(w)) return end;
    if (has_control(w)) return control;
    std::size_t j = w[0] == '-' || w[0] == '+' ? 1 : 0;
    if (j == w.size()) return not_a_number;
    v = 0;
    for (std::size_t k = j; k < w.size(); ++k) {
      if (!digit(w[k])) return not_a_number;
      if (v < 1000000) v = v * 10 + (w[k] - '0');
    }
    if (w[0] == '-') v = -v;
    return number;
  }
  // A word cut to its buffer, the rest of it dropped.
  result word(std::size_t most, std::string& w) {
    if (!token(w)) return end;
    if (has_control(w)) return control;
    for (unsigned char c : w)
      if (c >= 0xB0 && c <= 0xDF) return frame;  // box drawing and shading
    w = w.substr(0, most);
    return number;
  }
  int line() const { return token_line; }
  // Cyrillic in Windows-1251 taken for code page 866: capitals among the
  // box drawing, and nothing of the code page's own А to п.
  bool reads_as_windows_1251() const {
    if (converted) return false;  // UTF-8, not code page 866 as it stood
    bool capitals = false;
    for (unsigned char c : s) {
      if (c >= 0x80 && c <= 0xAF) return false;
      capitals |= c >= 0xC0 && c <= 0xDF;
    }
    return capitals;
  }
  // The word last read where a count was expected.
  std::string last_count;

 private:
  static bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\xFF';
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  static bool has_control(const std::string& w) {
    for (unsigned char c : w)
      if (c < 32 || c == 127) return true;
    return false;
  }
  bool token(std::string& w) {
    while (i < s.size() && white(s[i])) ++i;
    token_line = 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<long>(i), '\n'));
    if (i >= s.size()) return false;
    std::size_t j = i;
    while (j < s.size() && !white(s[j])) ++j;
    w = s.substr(i, j - i);
    i = j;
    return true;
  }
  std::string s;
  bool converted = false;  // from UTF-8
  std::size_t i = 0;
  int token_line = 1;
};

const char* const incomplete = " файл неполный"_866;
const char* const not_a_count = " ожидалось число"_866;

// A word on a row of its own, in quotes: its start, or its end where two
// names that look alike differ.
std::string quoted(const std::string& w, bool its_end) {
  if (w.size() <= 17) return " \"" + w + "\"";
  return its_end ? " \".." + w.substr(w.size() - 15) + "\"" : " \"" + w.substr(0, 15) + "..\"";
}
void word_found(reading& d, const std::string& w) {
  d.below[0] = quoted(w.substr(0, app::name_size - 1), false);
  d.below[1] = " Имя - одно слово,"_866;
  d.below[2] = " без пробелов."_866;
}

// The reason for a count's refusal, or null for a good count.
const char* count_fault(reader::result r, long v, long limit, const char* too_many) {
  if (r == reader::end) return incomplete;
  if (r == reader::control) return " недопустимый символ"_866;
  if (r == reader::not_a_number) return not_a_count;
  if (v < 0) return " число меньше 0"_866;
  if (v > limit) return too_many;
  return nullptr;
}

const char* const frame_character = " символ рамки/тени"_866;

const char* word_fault(reader::result r) {
  if (r == reader::end) return incomplete;
  if (r == reader::control) return " недопустимый символ"_866;
  if (r == reader::frame) return frame_character;
  return nullptr;
}

// A name as the ballot's font shows it: Latin letters of a Cyrillic shape
// as those Cyrillic letters.
std::string as_shown(const std::string& name) {
  static const std::pair<char, char32_t> shapes[] = {
      {'A', U'А'}, {'B', U'В'}, {'C', U'С'}, {'E', U'Е'}, {'H', U'Н'}, {'K', U'К'}, {'M', U'М'}, {'O', U'О'}, {'P', U'Р'},
      {'T', U'Т'}, {'X', U'Х'}, {'a', U'а'}, {'c', U'с'}, {'e', U'е'}, {'o', U'о'}, {'p', U'р'}, {'x', U'х'}, {'y', U'у'}};
  std::string out;
  for (char c : name) {
    char shown_as = c;
    for (const auto& [latin, cyrillic] : shapes)
      if (c == latin) shown_as = static_cast<char>(code_page_byte(cyrillic));
    out += shown_as;
  }
  return out;
}

reading read_definition(const std::string& file) {
  reading d;
  reader in(file);
  if (in.size() > 64 * 1024) {
    d.reason = " файл больше 64 КБ"_866;
    return d;
  }
  if (!in.to_code_page(d)) return d;
  const char* why = nullptr;
  auto refuse = [&](const char* reason) {
    d.reason = reason;
    d.line = reason == incomplete ? 0 : in.line();
    if (reason == not_a_count) word_found(d, in.last_count);
    if (reason == frame_character && in.reads_as_windows_1251()) {
      d.below[0] = " файл в кодировке"_866;
      d.below[1] = " Windows-1251?"_866;
      d.below[2] = " Данные не изменены"_866;
    }
    return d;
  };
  int name_line[max_topics][max_candidates] = {};
  long v = 0;
  reader::result r = in.count(v);
  if ((why = count_fault(r, v, max_topics, " тем больше 4"_866))) return refuse(why);
  d.nspiska = static_cast<int>(v);
  for (int t = 0; t < d.nspiska; ++t)
    if ((why = word_fault(in.word(app::title_size - 1, d.titles[t])))) return refuse(why);
  for (int t = 0; t < d.nspiska; ++t) {
    r = in.count(v);
    if ((why = count_fault(r, v, max_candidates, " свыше 32 кандидатов"_866))) return refuse(why);
    d.n[t] = static_cast<int>(v);
    for (int k = 0; k < d.n[t]; ++k) {
      if ((why = word_fault(in.word(app::name_size - 1, d.names[t][k])))) return refuse(why);
      name_line[t][k] = in.line();
    }
  }
  // Nothing but white space after the definition.
  std::string rest;
  reader::result after = in.word(app::name_size - 1, rest);
  if (after == reader::control) return refuse(" недопустимый символ"_866);
  if (after != reader::end) {
    refuse(" лишние слова"_866);
    word_found(d, rest);
    return d;
  }
  // No two names of a topic that agree in the ballot's field of 25.
  for (int t = 0; t < d.nspiska; ++t)
    for (int k = 1; k < d.n[t]; ++k)
      for (int j = 0; j < k; ++j)
        if (as_shown(d.names[t][j]).compare(0, 25, as_shown(d.names[t][k]), 0, 25) == 0) {
          d.reason = " имена неразличимы"_866;
          d.line = name_line[t][k];
          d.below[0] = quoted(d.names[t][j], true);
          d.below[1] = quoted(d.names[t][k], true);
          d.below[2] = " (видны 25 знаков)"_866;
          return d;
        }
  d.accepted = true;
  return d;
}

// ---- The store ---------------------------------------------------------------

using store_copy = app::ballot_definition;

store_copy copy_of_store() { return app::store.definition; }

// A definition before the load, every slot marked, so that a load is seen to
// leave what lies beyond its counts alone.
void define_earlier_ballot() {
  app::nspiska = 3;
  for (int t = 0; t < max_topics; ++t) {
    std::memset(app::zag_spiska[t], 'a' + t, app::title_size - 1);
    app::n[t] = static_cast<short>(10 + t);
    for (int k = 0; k < max_candidates; ++k) {
      std::memset(app::kand[t][k], 'A' + (k % 26), app::name_size - 1);
      app::kand[t][k][app::name_size - 1] = 0;
    }
  }
}

bool same_bytes(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

bool same_store(const store_copy& a, const store_copy& b) {
  return a.nspiska == b.nspiska && same_bytes(a.zag_spiska, b.zag_spiska, sizeof a.zag_spiska) &&
         same_bytes(a.n, b.n, sizeof a.n) && same_bytes(a.kand, b.kand, sizeof a.kand);
}

void expect_loaded(const reading& d, const store_copy& old) {
  if (app::nspiska != d.nspiska) violation("nspiska %d, the file says %d", app::nspiska, d.nspiska);
  for (int t = 0; t < max_topics; ++t) {
    if (t < d.nspiska) {
      if (std::memchr(app::zag_spiska[t], 0, app::title_size) == nullptr) violation("title %d unterminated", t);
      if (app::zag_spiska[t] != d.titles[t]) violation("title %d differs from the file", t);
      if (app::n[t] != d.n[t]) violation("n[%d] = %d, the file says %d", t, app::n[t], d.n[t]);
    } else {
      if (!same_bytes(app::zag_spiska[t], old.zag_spiska[t], app::title_size)) violation("title %d beyond the count changed", t);
      if (app::n[t] != old.n[t]) violation("n[%d] beyond the count changed", t);
    }
    for (int k = 0; k < max_candidates; ++k) {
      const char* name = app::kand[t][k];
      if (t < d.nspiska && k < d.n[t]) {
        if (std::memchr(name, 0, app::name_size) == nullptr) violation("name %d/%d unterminated", t, k);
        if (name != d.names[t][k]) violation("name %d/%d differs from the file", t, k);
      } else if (!same_bytes(name, old.kand[t][k], app::name_size)) {
        violation("name %d/%d beyond the count changed", t, k);
      }
    }
  }
}

// ---- The run -------------------------------------------------------------------

// Rows 11 to 17 beside the menu, columns 3 to 22, during the load's pause.
std::string beside_menu[7];
bool paused = false;

void keys_for_the_run() {
  pcm::key(pc::key::enter);  // ВВОД ДАННЫХ
  pcm::ext(pc::scan::down);
  pcm::key(pc::key::enter);  // Файл
  pcm::ext(pc::scan::down);
  pcm::key(pc::key::enter);  // ГОЛОСОВАНИЕ
  pcm::key(pc::key::esc);  // cast at once
  pcm::keys("4082\r");
  pcm::ext(pc::scan::down);
  pcm::key(pc::key::enter);  // О Т Ч Е Т
  pcm::ext(pc::scan::down);
  pcm::key(pc::key::enter);  // Файл
}

std::string file_bytes(const char* name) {
  std::string s;
  if (FILE* f = std::fopen(name, "rb")) {
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
    std::fclose(f);
  }
  return s;
}

void check_report(int topics) {
  std::string rep = file_bytes("vokar.rep");
  const std::string opening(50, '-');
  const std::string ending = opening + "\r\n\r\n";
  if (rep.compare(0, opening.size(), opening) != 0 || rep.size() < opening.size() + ending.size() ||
      rep.compare(rep.size() - ending.size(), ending.size(), ending) != 0)
    violation("vokar.rep is not a whole report (%zu bytes)", rep.size());
  const std::string voters = " В голосовании пpиняло участие 1 человек."_866;
  int heads = 0;
  for (std::size_t at = rep.find(voters); at != std::string::npos; at = rep.find(voters, at + 1)) ++heads;
  if (heads != topics) violation("vokar.rep: %d topic heads for %d topics", heads, topics);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enter_private_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fresh_start();
  std::string file(reinterpret_cast<const char*>(data), size);
  if (FILE* f = std::fopen("vokar.dat", "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  define_earlier_ballot();
  const store_copy old = copy_of_store();
  const reading d = read_definition(file);

  paused = false;
  pcm::on_pause([] {
    if (paused) return;
    paused = true;
    for (int i = 0; i < 7; ++i) beside_menu[i] = cells(1, 11 + i, 3, 20);
  });
  keys_for_the_run();
  pcm::outcome o = pcm::run(app::main);
  if (o.how != pcm::ending::keys_ran_out) violation("the run ended early");
  if (!paused) violation("no pause after the load");

  const std::string success = "считанны из файла"_866;
  bool said_success = beside_menu[3].compare(2, success.size(), success) == 0;
  if (d.accepted) {
    if (!said_success) violation("a good file was not reported as read");
    expect_loaded(d, old);
  } else {
    auto padded = [](std::string text) { return text + std::string(20 - text.size(), ' '); };
    std::string where = d.line > 0 ? padded(shown(" в строке %ld"_866, d.line)) : padded(" Данные не изменены"_866);
    if (said_success || beside_menu[1].rfind(" отвергнут:"_866, 0) != 0 || beside_menu[2] != padded(d.reason) ||
        beside_menu[3] != where)
      violation("a refused file (%s, line %d) was not reported so", d.reason.c_str(), d.line);
    for (int i = 0; i < 3; ++i)
      if (beside_menu[4 + i] != padded(d.line > 0 ? d.below[i] : ""))
        violation("a refused file (%s, line %d): row %d beside the menu", d.reason.c_str(), d.line, 15 + i);
    if (!same_store(copy_of_store(), old)) violation("a refused file changed the store");
  }

  if (app::nvokar != 1) violation("nvokar %d after one voter", app::nvokar);
  for (int t = 0; t < app::nspiska; ++t)
    for (int k = 0; k < app::n[t]; ++k)
      if (app::sumyes[t][k] != 1 || app::sumno[t][k] != 0 || app::sumvozd[t][k] != 0)
        violation("candidate %d/%d after one ballot cast at once", t, k);
  check_report(app::nspiska);
  return 0;
}
