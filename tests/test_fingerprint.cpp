// The ballot's fingerprint: one ballot, typed in or loaded from a file in
// either encoding, gives one fingerprint, the SHA-256 of the canonical form
// vokar(5) gives; any change of the definition changes it. And the lines of
// vokar.sav that carry it: written at every save, checked against the
// definition on restore; a count file of the earlier format still restored.
#include <gtest/gtest.h>

#include <sodium.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "record.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

struct topic {
  std::string title;
  std::vector<std::string> names;
};
using ballot = std::vector<topic>;

const ballot sample = {{"Совет", {"Иванов_Пётр", "Ёлкина"}}, {"Мэр", {"Сидоров"}}};

// vokar.dat of a ballot, UTF-8 text, LF lines.
std::string dat_of(const ballot& b) {
  std::string s = std::to_string(b.size()) + "\n";
  for (const topic& t : b) s += t.title + "\n";
  for (const topic& t : b) {
    s += std::to_string(t.names.size()) + "\n";
    for (const std::string& n : t.names) s += n + "\n";
  }
  return s;
}

std::string cp866_crlf(const std::string& utf8_text) {
  std::string s;
  for (char c : cp(utf8_text)) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// The canonical form as vokar(5) gives it, written out here on its own.
std::string canonical(const ballot& b) {
  std::string s = "vokar ballot 1\ntopics " + std::to_string(b.size()) + "\n";
  for (std::size_t t = 0; t < b.size(); ++t) {
    std::string no = std::to_string(t + 1);
    s += "topic " + no + " " + std::to_string(b[t].title.size()) + " " + b[t].title + "\n";
    s += "candidates " + no + " " + std::to_string(b[t].names.size()) + "\n";
    for (std::size_t k = 0; k < b[t].names.size(); ++k)
      s += "candidate " + no + "." + std::to_string(k + 1) + " " + std::to_string(b[t].names[k].size()) + " " +
           b[t].names[k] + "\n";
  }
  return s;
}

// The value of a line of vokar.sav ("ОТПЕЧАТОК: ..."), or "<none>".
std::string sav_line(const std::string& label) {
  std::string s = file("vokar.sav"), l = cp(label + ": ");
  std::size_t at = s.find("\r\n" + l);
  if (at == std::string::npos) return "<none>";
  at += 2 + l.size();
  return utf8(s.substr(at, s.find("\r\n", at) - at));
}

class Fingerprint : public Program {
 protected:
  Fingerprint() { own_key_setting = true; }  // a machine without a key: unsigned files as written here
  void type_in(const ballot& b) {
    choose_keyboard();
    line(std::to_string(b.size()));
    for (const topic& t : b) line(t.title);
    for (const topic& t : b) {
      line(std::to_string(t.names.size()));
      for (const std::string& n : t.names) line(n);
    }
  }
  // The fingerprint vokar.sav holds after the ballot is loaded from this file.
  std::string loaded(const std::string& dat_bytes) {
    write_file("vokar.dat", dat_bytes);
    choose_file();
    run();
    return sav_line("ОТПЕЧАТОК");
  }
};

TEST_F(Fingerprint, OneBallotGivesOneFingerprintWhicheverWayItCameIn) {
  const std::string expected = sha256_hex(canonical(sample));
  type_in(sample);
  run();
  EXPECT_EQ(sav_line("ОТПЕЧАТОК"), expected) << "typed in";
  const std::string utf8_text = dat_of(sample);
  const std::map<std::string, std::string> files = {
      {"code page 866, CR LF", cp866_crlf(utf8_text)},
      {"UTF-8, LF", utf8_text},
      {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + utf8_text},
  };
  for (const auto& [name, bytes] : files) {
    fresh_program();
    EXPECT_EQ(loaded(bytes), expected) << name;
  }
  // And the store's own routine agrees with what the file holds.
  app::digest_hex own;
  app::ballot_fingerprint(own);
  EXPECT_EQ(std::string(own), expected);
}

TEST_F(Fingerprint, AnyChangeOfTheDefinitionChangesIt) {
  const std::map<std::string, ballot> changed = {
      {"a title", {{"Совет", {"Иванов_Пётр", "Ёлкина"}}, {"Мэры", {"Сидоров"}}}},
      {"a letter of a name", {{"Совет", {"Иванов_Петр", "Ёлкина"}}, {"Мэр", {"Сидоров"}}}},
      {"two names swapped", {{"Совет", {"Ёлкина", "Иванов_Пётр"}}, {"Мэр", {"Сидоров"}}}},
      {"two topics swapped", {{"Мэр", {"Сидоров"}}, {"Совет", {"Иванов_Пётр", "Ёлкина"}}}},
      {"a name moved to the next topic", {{"Совет", {"Иванов_Пётр"}}, {"Мэр", {"Ёлкина", "Сидоров"}}}},
      {"a candidate more", {{"Совет", {"Иванов_Пётр", "Ёлкина"}}, {"Мэр", {"Сидоров", "Орлова"}}}},
      {"a topic less", {{"Совет", {"Иванов_Пётр", "Ёлкина"}}}},
      {"a topic of no candidates more", {{"Совет", {"Иванов_Пётр", "Ёлкина"}}, {"Мэр", {"Сидоров"}}, {"Дума", {}}}},
      {"a title's end moved into a name", {{"Сове", {"тИванов_Пётр", "Ёлкина"}}, {"Мэр", {"Сидоров"}}}},
  };
  std::set<std::string> seen = {loaded(dat_of(sample))};
  for (const auto& [name, b] : changed) {
    fresh_program();
    std::string f = loaded(dat_of(b));
    EXPECT_EQ(f, sha256_hex(canonical(b))) << name;
    EXPECT_TRUE(seen.insert(f).second) << name << " gives a fingerprint seen before";
  }
}

TEST_F(Fingerprint, ShownInFourGroupsOfItsFirstSixteenDigits) {
  char shown[app::shown_size];
  app::shown_form("3f2a91c077de0b15aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", shown);
  EXPECT_STREQ(shown, "3F2A 91C0 77DE 0B15");
}

// ---- the count file's lines -------------------------------------------------------

TEST_F(Fingerprint, CountFileEndsInTheFingerprintAndTheLogsHeadBeforeItsChecksum) {
  write_file("vokar.dat", dat_of(sample));
  choose_file();
  run();
  std::string s = file("vokar.sav");
  std::size_t fp = s.find(cp("ОТПЕЧАТОК: ")), log = s.find(cp("ЖУРНАЛ: ")), crc = s.rfind("CRC-32: ");
  ASSERT_NE(fp, std::string::npos) << utf8(s);
  ASSERT_NE(log, std::string::npos) << utf8(s);
  EXPECT_LT(s.rfind(cp("ИТОГ ")), fp);
  EXPECT_LT(fp, log);
  EXPECT_LT(log, crc);
  EXPECT_EQ(s.find(cp("ВОКАР: итоги голосования, формат 2") + "\r\n"), 0u);
  EXPECT_EQ(s.find(cp("КЛЮЧ: ")), std::string::npos) << "no key, no key line";
  EXPECT_EQ(s.substr(crc), with_crc(s).substr(crc)) << "the checksum covers the new lines";
}

TEST_F(Fingerprint, CountFileOfTheEarlierFormatIsStillRestored) {
  write_file("vokar.dat", dat_of(sample));
  choose_file();
  vote({""});  // one voter, no mark
  run();
  std::string s = file("vokar.sav");
  // The earlier format: its own head line, nothing after the totals.
  std::string head2 = cp("формат 2"), old = s.substr(0, s.find(cp("ОТПЕЧАТОК: ")));
  old.replace(old.find(head2), head2.size(), cp("формат 1"));
  write_file("vokar.sav", with_crc(old + "CRC-32: "));
  restart_program();
  run();
  EXPECT_EQ(app::nvokar, 1);
  EXPECT_EQ(app::sumyes[0][0], 1);
  EXPECT_EQ(utf8(app::kand[1][0]), "Сидоров");
  EXPECT_FALSE(exists("vokar.bad"));
  restart_program();  // the next voter's saves are of the new format
  down();
  enter();
  esc();
  line("4082");
  run();
  EXPECT_EQ(app::nvokar, 2);
  EXPECT_EQ(sav_line("ОТПЕЧАТОК"), sha256_hex(canonical(sample)));
}

// A definition edited in the file, and its checksum recomputed, no longer
// matches the fingerprint the file states: the file is not taken.
TEST_F(Fingerprint, CountFileWhoseDefinitionDoesNotMatchItsFingerprintIsDamaged) {
  write_file("vokar.dat", dat_of(sample));
  choose_file();
  run();
  std::string good = file("vokar.sav");
  const std::map<std::string, std::string> edits = {
      {"a name changed", [&] {
         std::string s = good;
         s.replace(s.find(cp("Сидоров")), cp("Сидоров").size(), cp("Петров"));
         return with_crc(s);
       }()},
      {"the fingerprint line removed", [&] {
         std::size_t at = good.find(cp("ОТПЕЧАТОК: "));
         return with_crc(good.substr(0, at) + good.substr(good.find("\r\n", at) + 2));
       }()},
      {"the fingerprint in capitals", [&] {
         std::string s = good;
         std::size_t at = s.find(cp("ОТПЕЧАТОК: ")) + cp("ОТПЕЧАТОК: ").size();
         for (std::size_t i = at; i < at + 64; ++i) s[i] = static_cast<char>(std::toupper(s[i]));
         return with_crc(s);
       }()},
  };
  for (const auto& [name, text] : edits) {
    fresh_program();
    write_file("vokar.sav", text);
    run();
    EXPECT_EQ(app::nspiska, 0) << name;
    EXPECT_EQ(file("vokar.bad"), text) << name;
  }
}

}  // namespace
