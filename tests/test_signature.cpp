// The machine key: with a key every save of vokar.sav is signed, and at the
// next start a file whose signature does not hold for this machine's key
// (edited with its checksum recomputed, signed by another machine, not
// signed at all) is kept aside as a damaged file is, with its own note and
// in the log. The key file: read from the setting, never from the
// environment's value itself, and kept out of core files; vokar --new-key.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "record.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

const std::string ballot_dat = "2\r\n" + cp("Совет") + "\r\n" + cp("Мэр") + "\r\n2\r\n" + cp("Иванов") + "\r\n" +
                               cp("Петров") + "\r\n1\r\n" + cp("Сидоров") + "\r\n";

struct key_pair {
  std::string secret_hex, public_hex;
};

key_pair make_key() {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
  crypto_sign_keypair(pk, sk);
  char s[2 * sizeof sk + 1], p[2 * sizeof pk + 1];
  sodium_bin2hex(s, sizeof s, sk, sizeof sk);
  sodium_bin2hex(p, sizeof p, pk, sizeof pk);
  return {s, p};
}

// Иванов's ЗА and ПРОТИВ swapped, the checksum made right again: the edit
// a CRC cannot catch.
std::string totals_swapped(const std::string& s) {
  std::string from = cp("ИТОГ 1.1 ЗА 2 ПРОТИВ 0 "), to = cp("ИТОГ 1.1 ЗА 0 ПРОТИВ 2 ");
  std::size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("no such total in " + utf8(s));
  std::string t = s;
  t.replace(at, from.size(), to);
  return with_crc(t);
}

std::string without_line(const std::string& s, const std::string& label) {
  std::size_t at = s.find(cp(label));
  if (at == std::string::npos) return s;
  return s.substr(0, at) + s.substr(s.find("\r\n", at) + 2);
}

std::string line_value(const std::string& s, const std::string& label) {
  std::size_t at = s.find(cp(label));
  if (at == std::string::npos) return "<none>";
  at += cp(label).size();
  return s.substr(at, s.find("\r\n", at) - at);
}

std::string last_event(const std::string& name) {
  std::string log = file("vokar.log");
  std::size_t at = log.rfind("\"event\":\"" + name + "\"");
  if (at == std::string::npos) return "<none>";
  std::size_t start = log.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return log.substr(start, log.find('\n', at) - start);
}

class Signature : public Program {
 protected:
  Signature() { own_key_setting = true; }
  void SetUp() override {
    Program::SetUp();
    ::unsetenv("VOKAR_KEY_FILE");
    ::unsetenv("CREDENTIALS_DIRECTORY");
  }
  void TearDown() override {
    no_key();
    Program::TearDown();
  }
  // The machine's key, from now on, in a file outside the election's directory.
  void use_key(const key_pair& k) {
    key_file = dir + ".key";
    write_file(key_file, k.secret_hex + "\n");
    ::chmod(key_file.c_str(), 0600);
    ::setenv("VOKAR_KEY_FILE", key_file.c_str(), 1);
  }
  void no_key() {
    ::unsetenv("VOKAR_KEY_FILE");
    if (!key_file.empty()) ::unlink(key_file.c_str());
    key_file.clear();
  }
  // Two voters, both for Иванов, and the lock opened.
  void election() {
    write_file("vokar.dat", ballot_dat);
    choose_file();
    for (int v = 0; v < 2; ++v) {
      if (v == 0) down();
      enter();
      esc();
      line("4082");
    }
    run();
    ASSERT_EQ(app::nvokar, 2);
  }
  // The start with the file given: whether the count was taken back.
  bool taken_back(const std::string& sav) {
    write_file("vokar.sav", sav);
    ::unlink("vokar.bad");
    restart_program();
    run();
    return app::nvokar == 2 && !exists("vokar.bad");
  }
  std::string key_file;
};

TEST_F(Signature, SignedFileCarriesTheKeyAndASignatureThatHolds) {
  key_pair a = make_key();
  use_key(a);
  election();
  std::string sav = file("vokar.sav");
  EXPECT_EQ(line_value(sav, "КЛЮЧ: "), a.public_hex);
  std::string signature_hex = line_value(sav, "ПОДПИСЬ: ");
  ASSERT_EQ(signature_hex.size(), 128u);
  // The signature covers every byte before its own line, CR LF as they stand.
  std::string signed_part = sav.substr(0, sav.find(cp("ПОДПИСЬ: ")));
  unsigned char sig[crypto_sign_BYTES], pk[crypto_sign_PUBLICKEYBYTES];
  ASSERT_EQ(sodium_hex2bin(sig, sizeof sig, signature_hex.c_str(), signature_hex.size(), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(sodium_hex2bin(pk, sizeof pk, a.public_hex.c_str(), a.public_hex.size(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(signed_part.data()),
                                        signed_part.size(), pk),
            0);
  // The key and its fingerprint in the log's start.
  std::string start = last_event("start");
  EXPECT_NE(start.find("\"key\":\"" + a.public_hex + "\""), std::string::npos) << start;
  char shown[app::shown_size];
  app::key_fingerprint(a.public_hex.c_str(), shown);
  EXPECT_NE(start.find(std::string("\"key_fingerprint\":\"") + shown + "\""), std::string::npos) << start;
  EXPECT_TRUE(taken_back(sav)) << "the untouched file";
}

// On a machine with a key, only a file signed with that key is taken.
TEST_F(Signature, WithAKeyOnlyAFileItSignedIsTaken) {
  key_pair a = make_key(), b = make_key();
  use_key(a);
  election();
  const std::string by_a = file("vokar.sav");
  fresh_program();
  use_key(b);
  election();
  const std::string by_b = file("vokar.sav");
  fresh_program();
  no_key();
  election();
  const std::string unsigned_file = file("vokar.sav");
  struct refused {
    const char* name;
    std::string sav;
  };
  const std::vector<refused> cases = {
      {"totals swapped, the checksum recomputed", totals_swapped(by_a)},
      {"signed by another machine", by_b},
      {"not signed", unsigned_file},
      {"the signature's line taken out", with_crc(without_line(by_a, "ПОДПИСЬ: "))},
      {"the signature taken out, the key with it",
       with_crc(without_line(without_line(by_a, "ПОДПИСЬ: "), "КЛЮЧ: "))},
      {"another machine's key put in", [&] {
         std::string s = by_a;
         std::size_t at = s.find(a.public_hex);
         s.replace(at, a.public_hex.size(), b.public_hex);
         return with_crc(s);
       }()},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    use_key(a);
    write_file("vokar.sav", c.sav);
    run();
    EXPECT_EQ(app::nvokar, 0);
    EXPECT_EQ(app::nspiska, 0);
    EXPECT_EQ(file("vokar.bad"), c.sav);
    EXPECT_FALSE(exists("vokar.sav"));
    std::string damaged = last_event("count_damaged");
    EXPECT_NE(damaged.find("\"why\":\"signature\""), std::string::npos) << damaged;
    EXPECT_NE(damaged.find("\"kept_as\":\"vokar.bad\""), std::string::npos) << damaged;
    EXPECT_NE(last_event("count_empty").find("\"why\":\"signature\""), std::string::npos);
    EXPECT_EQ(notes(), "подпись не совпадает|сохранён как|vokar.bad|Итоги - с нуля.|");
  }
  fresh_program();
  use_key(a);
  EXPECT_TRUE(taken_back(by_a)) << "its own file";
}

// Without a key the program runs as before: a signed file is taken when its
// signature holds for the key it names, refused when it does not; the CRC
// alone cannot tell an edit from the real count.
TEST_F(Signature, WithoutAKeyASignatureStillHasToHoldForItsOwnKey) {
  key_pair a = make_key();
  use_key(a);
  election();
  const std::string by_a = file("vokar.sav");
  fresh_program();
  no_key();
  EXPECT_TRUE(taken_back(by_a)) << "a signed file";
  EXPECT_FALSE(taken_back(totals_swapped(by_a))) << "a signed file edited";
  EXPECT_NE(last_event("count_damaged").find("\"why\":\"signature\""), std::string::npos);
  fresh_program();
  election();
  const std::string unsigned_file = file("vokar.sav");
  EXPECT_TRUE(taken_back(totals_swapped(unsigned_file))) << "what the CRC does not catch";
  EXPECT_EQ(app::sumyes[0][0], 0);
  EXPECT_EQ(app::sumno[0][0], 2);
  EXPECT_NE(last_event("start").find("\"key\":null"), std::string::npos);
}

TEST_F(Signature, KeyFileThatIsNotAKeyStopsTheStart) {
  key_pair a = make_key(), b = make_key();
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"empty", ""},
      {"cut short", a.secret_hex.substr(0, 100) + "\n"},
      {"not hex", std::string(128, 'z') + "\n"},
      {"its public half another key's", a.secret_hex.substr(0, 64) + b.public_hex + "\n"},
      {"the public key instead", a.public_hex + "\n"},
  };
  for (const auto& [name, text] : bad) {
    SCOPED_TRACE(name);
    fresh_program();
    key_file = dir + ".key";
    write_file(key_file, text);
    ::chmod(key_file.c_str(), 0600);
    ::setenv("VOKAR_KEY_FILE", key_file.c_str(), 1);
    pcm::outcome o = run();
    EXPECT_EQ(o.how, pcm::ending::exited);
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(exists("vokar.log")) << "refused before anything is written";
  }
  fresh_program();
  ::setenv("VOKAR_KEY_FILE", (dir + "/no-such-key").c_str(), 1);
  EXPECT_EQ(run().status, 2) << "a key file that is not there";
}

// The key is read from a file: after the start it is in no variable of the
// environment, and the process can write no core file holding it.
// A secret key its group or anyone else may read is no longer the
// machine's alone: the start is refused, as ssh refuses such a key, before
// anything is written; its owner's alone it is taken.
TEST_F(Signature, KeyFileOthersMayReadStopsTheStart) {
  const key_pair a = make_key();
  const struct {
    unsigned mode;
    bool taken;
  } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0644, false}, {0660, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fresh_program();
    use_key(a);
    ASSERT_EQ(::chmod(key_file.c_str(), c.mode), 0);
    testing::internal::CaptureStderr();
    pcm::outcome o = run();
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.taken) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(app::machine_public_key(), a.public_hex);
      continue;
    }
    EXPECT_EQ(o.how, pcm::ending::exited);
    EXPECT_EQ(o.status, 2);
    char mode[8];
    std::snprintf(mode, sizeof mode, "0%o", c.mode);
    EXPECT_NE(said.find("vokar: файл ключа " + key_file + ": права " + mode + " слишком широки"), std::string::npos)
        << said;
    EXPECT_NE(said.find("chmod 600 " + key_file), std::string::npos) << said;
    EXPECT_FALSE(exists("vokar.log")) << "refused before anything is written";
  }
}

TEST_F(Signature, KeyReachesNeitherTheEnvironmentNorACoreFile) {
  key_pair a = make_key();
  use_key(a);
  std::string key_file_name = key_file;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    if (!app::read_key_setting() || !app::have_machine_key()) _exit(10);
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    if (core.rlim_cur != 0 || core.rlim_max != 0) _exit(11);
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(12);
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).find(a.secret_hex.substr(0, 32)) != std::string::npos) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not read, 11: core limit kept, 12: dumpable, 13: in the environment";
}

// The credential under the unit: $CREDENTIALS_DIRECTORY/vokar.key, taken
// before the setting; "none" (the unit's default without a key): no key.
TEST_F(Signature, CredentialOfTheUnitIsTheKey) {
  key_pair a = make_key(), b = make_key();
  std::string credentials = dir + ".credentials";
  ASSERT_EQ(::mkdir(credentials.c_str(), 0700), 0);
  write_file(credentials + "/vokar.key", a.secret_hex + "\n");
  use_key(b);
  ::setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);
  bool read = app::read_key_setting();
  std::string in_use = app::machine_public_key();
  write_file(credentials + "/vokar.key", "none");
  no_key();
  bool read_empty = app::read_key_setting();
  bool none = !app::have_machine_key();
  ::unsetenv("CREDENTIALS_DIRECTORY");
  ::unlink((credentials + "/vokar.key").c_str());
  ::rmdir(credentials.c_str());
  EXPECT_TRUE(read);
  EXPECT_EQ(in_use, a.public_hex);
  EXPECT_TRUE(read_empty);
  EXPECT_TRUE(none);
}

// vokar --new-key DIR, its answers to /dev/null.
int new_key(const std::string& dir) {
  std::string program = "vokar", option = "--new-key", path = dir;
  char* argv[] = {program.data(), option.data(), path.data(), nullptr};
  FILE* out = std::fopen("/dev/null", "w");
  int status = cli::run(3, argv, out, out);
  std::fclose(out);
  return status;
}

TEST_F(Signature, NewKeyWritesAPairItNeverWritesOver) {
  std::string keys = dir + "/keys";
  ASSERT_EQ(::mkdir(keys.c_str(), 0700), 0);
  ASSERT_EQ(new_key(keys), 0);
  std::string secret = file(keys + "/vokar.key"), pub = file(keys + "/vokar.pub");
  ASSERT_EQ(secret.size(), 129u);
  ASSERT_EQ(pub.size(), 65u);
  EXPECT_EQ(secret.back(), '\n');
  EXPECT_EQ(secret.substr(64, 64), pub.substr(0, 64)) << "libsodium's secret key ends in its public key";
  struct stat st{};
  ASSERT_EQ(::stat((keys + "/vokar.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(new_key(keys), 0);
  EXPECT_EQ(file(keys + "/vokar.key"), secret) << "written over";
  ::unlink((keys + "/vokar.pub").c_str());
  EXPECT_NE(new_key(keys), 0) << "the secret key alone is there";
  EXPECT_EQ(file(keys + "/vokar.key"), secret);
  // The key it made signs the count.
  ::setenv("VOKAR_KEY_FILE", (keys + "/vokar.key").c_str(), 1);
  election();
  EXPECT_EQ(line_value(file("vokar.sav"), "КЛЮЧ: ") + "\n", pub);
}

}  // namespace
