// The protocol's words, and its texts in UTF-8.
#include "protocol_words.h"

#include <cstdio>
#include <cstring>

#include "cp866.h"

namespace protocol {

// Turns the election's rules into Russian sentences and converts ballot text to UTF-8 for the
// protocol. The sentence makers return a literal or format into the caller's buffer, while the two
// converters copy one whole character at a time. No state is kept between calls, so they can be
// called in any order.
const char* rule_sentence(rule r) {
  switch (r) {
    case rule::voters: return "избран, кто получил ЗА больше половины принявших участие в голосовании";
    case rule::registered: return "избран, кто получил ЗА больше половины имеющих право голоса";
    case rule::two_thirds: return "избран, кто получил ЗА не менее двух третей принявших участие в голосовании";
    case rule::more_for: return "избран, кто получил ЗА больше, чем ПРОТИВ";
  }
  return "";
}

void seats_sentence(const rules& r, char* text, std::size_t size) {
  // Zero or a negative number of seats means no limit, so passing the rule is enough to be
  // elected.
  if (r.seats <= 0) {
    std::snprintf(text, size, "Мест по теме не ограничено: избраны все, кто прошел по правилу.");
    return;
  }
  std::snprintf(text, size,
                "Мест по теме: %d. Из прошедших по правилу избраны получившие больше всего ЗА; "
                "при равенстве ЗА на последнем месте - РАВЕНСТВО ГОЛОСОВ: его решает собрание, "
                "не программа.",
                r.seats);
}

void quorum_text(const rules& r, char* text, std::size_t size) {
  // A negative value stands for no quorum and gives an empty text; zero still prints as a quorum
  // of 0 %.
  if (r.quorum_tenths < 0) {
    text[0] = 0;
    return;
  }
  // Integer arithmetic keeps the decimal comma independent of the locale: 505 gives 50 and 5,
  // printed as "50,5 %", while 500 prints as "50 %".
  int whole = r.quorum_tenths / 10, tenth = r.quorum_tenths % 10;
  if (tenth == 0) std::snprintf(text, size, "не менее %d %%", whole);
  else std::snprintf(text, size, "не менее %d,%d %%", whole, tenth);
}

void utf8_of_866(const char* text866, char* out, std::size_t size) {
  std::size_t len = std::strlen(text866);
  while (len > 0 && text866[len - 1] == ' ') --len;
  std::size_t o = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const cp866::encoded& e = cp866::utf8_glyph.of[static_cast<unsigned char>(text866[i])];
    // The 1 keeps room for the closing NUL. Stopping before a glyph that does not fit leaves no
    // partial UTF-8 sequence.
    if (o + static_cast<std::size_t>(e.length) + 1 > size) break;
    std::memcpy(out + o, e.bytes, static_cast<std::size_t>(e.length));
    o += static_cast<std::size_t>(e.length);
  }
  if (size > 0) out[o] = 0;
}

void utf8_of_bytes(const char* bytes, char* out, std::size_t size) {
  auto s = reinterpret_cast<const unsigned char*>(bytes);
  int n = static_cast<int>(std::strlen(bytes));
  std::size_t o = 0;
  for (int i = 0; i < n;) {
    char32_t u = 0;
    int length = cp866::utf8_sequence(s, n, i, u);
    const char* from = bytes + i;
    const char* replacement = "\xEF\xBF\xBD";
    // A malformed sequence costs one input byte and puts out three, U+FFFD, so reading resumes at
    // the very next byte.
    if (length == 0) {
      from = replacement;
      length = 3;
      ++i;
    } else if (u < 0x20 || u == 0x7F) {
      from = " ";  // a line end or a control byte would break the layout
      ++i;
    } else i += length;
    // With size 4, "ab" and a two-byte letter need 2 + 2 + 1 = 5, so the result is "ab".
    if (o + static_cast<std::size_t>(length) + 1 > size) break;
    std::memcpy(out + o, from, static_cast<std::size_t>(length));
    o += static_cast<std::size_t>(length);
  }
  if (size > 0) out[o] = 0;
}

}  // namespace protocol
