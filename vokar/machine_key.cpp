// The machine key: an Ed25519 key pair (libsodium) that signs every count
// file. The secret key is read once at start from a file: the systemd
// credential vokar.key under the unit, or the file the setting
// VOKAR_KEY_FILE names; never the key itself from the environment or the
// command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "language.h"
#include "pc.h"
#include "record.h"

namespace app {

namespace {

unsigned char secret_key[record::secret_key_size];
char public_hex[public_key_hex_size] = "";
bool key_loaded = false;

// The key file: one line of 128 hex digits (libsodium's 64-byte secret key,
// the seed and then the public key), a line end optional.
bool parse_key_file(const char* text, int length) {
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  if (length != 2 * record::secret_key_size || !from_hex(text, secret_key, sizeof secret_key)) return false;
  // The public half must be the one of the seed: a key file cut or mixed is refused.
  return record::secret_key_whole(secret_key, public_hex);
}

// The credential under the unit, or else the file of the setting; nullptr
// for none. from_unit: the credential.
const char* key_file_name(char (&buffer)[512], bool& from_unit) {
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  from_unit = false;
  if (credentials != nullptr && *credentials != 0) {
    int n = std::snprintf(buffer, sizeof buffer, "%s/vokar.key", credentials);
    from_unit = n > 0 && n < static_cast<int>(sizeof buffer) && pc::exists(buffer, true);
    if (from_unit) return buffer;
  }
  const char* setting = std::getenv("VOKAR_KEY_FILE");
  if (setting == nullptr || *setting == 0) return nullptr;
  std::snprintf(buffer, sizeof buffer, "%s", setting);
  return buffer;
}

// The unit's credential when /etc/vokar/vokar.key is not there: the unit's
// default, "none" (or nothing at all).
bool says_no_key(const char* text, int length) {
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  return length == 0 || (length == 4 && std::memcmp(text, "none", 4) == 0);
}

}  // namespace

bool read_key_setting() {
  // A core file, or another user's debugger, would show the key.
  pc::keep_memory_private();
  key_loaded = false;
  public_hex[0] = 0;
  char name[512];
  bool from_unit = false;
  if (key_file_name(name, from_unit) == nullptr) return true;
  if (!crypto_ready()) {
    std::fputs(lang::tr("vokar: the cryptography library does not start; not starting.\n"), stderr);
    return false;
  }
  int fd = pc::open_to_read(name);  // a regular file alone, without waiting
  // A secret key others may read is no longer the machine's alone, as ssh
  // holds of its keys. The unit's credential is the service manager's to guard.
  int permissions = fd >= 0 && !from_unit ? pc::raw_permissions(fd) : 0;
  if (permissions > 0 && (permissions & 077) != 0) {
    pc::close_raw(fd);
    std::fprintf(stderr,
                 lang::tr("vokar: the key file %s: its permissions 0%o are too open (others may read the secret "
                          "key); not starting. Make it its owner's alone (chmod 600 %s), and a new key if others "
                          "may have read it.\n"),
                 name, static_cast<unsigned>(permissions), name);
    return false;
  }
  char text[2 * record::secret_key_size + 8];
  int length = -1;
  if (fd >= 0) {
    int got = pc::read_raw(fd, text, sizeof text);
    length = got < 0 || got == static_cast<int>(sizeof text) ? -1 : got;
  }
  pc::close_raw(fd);
  if (from_unit && length >= 0 && says_no_key(text, length)) return true;
  key_loaded = length > 0 && parse_key_file(text, length);
  record::wipe(text, sizeof text);
  if (!key_loaded) {
    record::wipe(secret_key, sizeof secret_key);
    public_hex[0] = 0;
    std::fprintf(stderr, lang::tr("vokar: the key file %s cannot be read or is not a vokar key; not starting.\n"), name);
    return false;
  }
  return true;
}

bool have_machine_key() { return key_loaded; }

const char* machine_public_key() { return public_hex; }

void sign_with_machine_key(const unsigned char* bytes, std::size_t length, char (&signature)[signature_hex_size]) {
  record::sign(bytes, length, secret_key, signature);
}

const unsigned char (*machine_secret_key())[record::secret_key_size] { return key_loaded ? &secret_key : nullptr; }

}  // namespace app
