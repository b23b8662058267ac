// vokar --new-key DIR: a new machine key pair in DIR, vokar.key (the secret
// key, mode 0600) and vokar.pub (the public key), each one line of hex
// digits; neither is ever written over. The public key's fingerprint is
// printed, for the commission's records.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "digests.h"
#include "language.h"
#include "pc.h"

namespace cli {

// Nothing is written until both paths, the absence of both files and the library's start have been
// checked, so a refusal up to there leaves the directory as it was.
int new_key(const command_line& line, FILE* out, FILE* err) {
  const char* dir = line.paths[0];
  char secret_path[4096], public_path[4096];
  int a = std::snprintf(secret_path, sizeof secret_path, "%s/vokar.key", dir);
  int b = std::snprintf(public_path, sizeof public_path, "%s/vokar.pub", dir);
  // snprintf returns the length the whole text needs, so a result equal to the buffer's size
  // already means a cut path, which would name some other file.
  if (a <= 0 || b <= 0 || a >= static_cast<int>(sizeof secret_path) || b >= static_cast<int>(sizeof public_path)) {
    std::fputs(lang::tr("vokar: the directory's name is too long\n"), err);
    return 2;
  }
  // One file of the two is enough to refuse, or a new half could end up beside the other half of
  // an older pair.
  if (pc::exists(secret_path, true) || pc::exists(public_path, true)) {
    std::fprintf(err, lang::tr("vokar: %s/vokar.key or vokar.pub is there already: a key is never written over\n"),
                 dir);
    return 1;
  }
  if (!record::crypto_ready()) {
    std::fputs(lang::tr("vokar: the cryptography library does not start\n"), err);
    return 1;
  }
  unsigned char pk[record::public_key_size], sk[record::secret_key_size];
  record::new_key_pair(pk, sk);
  // Two digits a byte, then one place for the line feed and one for the NUL: a key of 32 bytes
  // would need 66.
  char secret_line[2 * sizeof sk + 2], public_line[2 * sizeof pk + 2];
  record::to_hex(sk, sizeof sk, secret_line);
  std::strcat(secret_line, "\n");
  record::to_hex(pk, sizeof pk, public_line);
  std::strcat(public_line, "\n");
  record::wipe(sk, sizeof sk);
  bool written = pc::write_new(secret_path, secret_line, static_cast<int>(std::strlen(secret_line)), 0600);
  // Wiped before the result is looked at, so the error return below leaves no copy in this buffer
  // either.
  record::wipe(secret_line, sizeof secret_line);
  if (!written) {
    std::fprintf(err, "vokar: %s: %s\n", secret_path, std::strerror(errno));
    return 1;
  }
  if (!pc::write_new(public_path, public_line, static_cast<int>(std::strlen(public_line)), 0644)) {
    std::fprintf(err, "vokar: %s: %s\n", public_path, std::strerror(errno));
    // A secret key left alone here would make the next run refuse at the check above. The message
    // comes first because removing the file may change errno.
    pc::remove(secret_path);
    return 1;
  }
  char shown[record::shown_size];
  record::key_fingerprint(public_line, shown);
  std::fprintf(out, lang::tr("vokar: a new key in %s (secret) and %s (public)\n"), secret_path, public_path);
  std::fprintf(out, lang::tr("key fingerprint: %s\n"), shown);
  return output_done(out, err);
}

}  // namespace cli
