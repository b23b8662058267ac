// A small program over the real terminal backend, for the end-to-end tests
// of what the ballot program does not reach yet: a pause, line input, and
// the key codes as the program receives them.
//   vokar_term_driver pause   a page, a pause of 4 seconds, then the keys typed
//   vokar_term_driver line    one word read with echo, saved to line.out
//   vokar_term_driver keys    every key shown as its codes; q ends
//   vokar_term_driver fail    a line to failed.out, left open; a key, then an
//                             exception nothing catches
//   vokar_term_driver crash   a key, then a segmentation fault
//   vokar_term_driver pipe    a key, then a write to a pipe nobody reads
//                             (what it returned shown); then as keys
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "cp866.h"
#include "pc.h"
#include "terminal.h"

namespace {

const char* mode = "";

// Every key as the program sees it: "k=13", or "k=0,115 ctrl".
void show_keys() {
  for (;;) {
    int k = pc::getch();
    if (k == 'q') return;
    if (k == 0) {
      int scan = pc::getch();
      std::fprintf(pc::conout, "k=0,%d%s\n", scan, (pc::shift_state() & pc::shift_ctrl) ? " ctrl" : "");
    } else {
      std::fprintf(pc::conout, "k=%d\n", k);
    }
  }
}

int drive() {
  pc::set_page(0);
  pc::clrscr();
  if (std::strcmp(mode, "pause") == 0) {
    std::fputs("Пауза 4 секунды.\n"_866, pc::conout);
    pc::sleep(4);
    std::fputs("Пауза окончена.\n"_866, pc::conout);
    show_keys();
  } else if (std::strcmp(mode, "line") == 0) {
    std::fputs("Слово: "_866, pc::conout);
    char word[128] = "";
    if (std::fscanf(pc::conin, "%127s", word) != 1) return 3;
    FILE* out = pc::fopen("line.out", "w");
    if (out == nullptr) return 4;
    std::fprintf(out, "%s\n", word);
    pc::fclose(out);
    std::fputs("Записано.\n"_866, pc::conout);
    show_keys();
  } else if (std::strcmp(mode, "fail") == 0) {
    FILE* out = pc::fopen("failed.out", "w");
    if (out == nullptr) return 4;
    std::fputs("written before the failure\n", out);
    if (pc::fclose(out) != 0) return 4;
    // A file half written when the program fails never takes its place.
    out = pc::fopen("failed.out", "w");
    if (out == nullptr) return 4;
    std::fputs("cut short by the failure\n", out);
    std::fflush(out);
    std::fputs("Сбой после клавиши.\n"_866, pc::conout);
    pc::getch();
    throw std::runtime_error("a failure on purpose");
  } else if (std::strcmp(mode, "crash") == 0) {
    std::fputs("Сбой после клавиши.\n"_866, pc::conout);
    pc::getch();
    std::raise(SIGSEGV);
  } else if (std::strcmp(mode, "pipe") == 0) {
    std::fputs("Запись в трубу после клавиши.\n"_866, pc::conout);
    pc::getch();
    int fds[2];
    if (::pipe(fds) != 0) return 4;
    ::close(fds[0]);
    bool refused = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
    ::close(fds[1]);
    std::fputs(refused ? "Отказ: EPIPE.\n"_866 : "Не отказ.\n"_866, pc::conout);
    show_keys();
  } else if (std::strcmp(mode, "keys") == 0) {
    std::fputs("Клавиши:\n"_866, pc::conout);
    show_keys();
  } else {
    return 2;
  }
  pc::clrscr();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vokar_term_driver pause|line|keys|fail|crash|pipe\n", stderr);
    return 2;
  }
  mode = argv[1];
  pc::terminal_main(drive);
}
