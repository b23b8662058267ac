// The results report: a destination menu beside the main menu box, then the
// report to the screen (a screen of at most 16 candidates at a time), to the
// file vokar.rep or to the printer.
#include <cstdio>

#include "cp866.h"
#include "pc.h"
#include "record.h"
#include "report.h"
#include "tty.h"
#include "vokar.h"

namespace app {

using namespace colour;

namespace {

constexpr const char* continue_prompt = "Нажмите любую клавишу для пpодолжения"_866;
constexpr const char* blank_line = "                                                  \n";
constexpr int rows_per_screen = record::report_rows_per_screen;

constexpr const char* submenu_box[5] = {
    "╔═ ВЫВОД ═╗"_866, "║  Экpан  ║"_866, "║  Файл   ║"_866, "║ Пpинтеp ║"_866, "╚═════════╝"_866,
};

constexpr const char* printer_prompt[2] = {
    "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."_866,
    "Нажмите любую клавишу для начала печати."_866,
};
// The printer at work and what became of the job, on page 0 from column 5:
// every line fits the 75 columns there, a job number of ten digits included.
constexpr const char* printing_now = "ИДЕТ ПЕЧАТЬ ОТЧЕТА."_866;
constexpr const char* printing_job = "Задание CUPS № %d."_866;
constexpr const char* printing_esc = "Esc - прервать печать и вернуться в меню."_866;

constexpr const char* printer_failed = "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН."_866;
constexpr const char* job_queued = "ОТЧЕТ ЕЩЕ НЕ НАПЕЧАТАН: ЗАДАНИЕ CUPS № %d В ОЧЕРЕДИ ПРИНТЕРА."_866;
constexpr const char* check_printer = "Проверьте принтер и переменную VOKAR_PRINTER."_866;
constexpr const char* check_queue = "Проверьте принтер и очередь печати (lpstat -o)."_866;
constexpr const char* back_to_menu = "Нажмите любую клавишу для возврата в меню."_866;

// Why the report was not printed, one line for each pc::print_fault, in its
// order; %d is the job's number or the command's exit status or signal.
constexpr const char* fault_text[] = {
    ""_866,
    "Отчет не поместился в память принтера."_866,
    "Устройство или файл принтера не открывается."_866,
    "Устройство или файл принтера не принимает данные."_866,
    "Команда печати не запускается."_866,
    "Команда печати завершилась с ошибкой (код %d)."_866,
    "Команда печати прервана сигналом %d."_866,
    "Команда печати завершилась, не приняв отчет целиком."_866,
    "Печать прервана клавишей Esc."_866,
    "Сервер печати CUPS недоступен."_866,
    "В CUPS не задан принтер по умолчанию."_866,
    "Такого принтера нет в CUPS."_866,
    "Принтер остановлен в CUPS."_866,
    "CUPS не принял задание."_866,
    "Отчет не передан в CUPS целиком (задание № %d)."_866,
    "Печать задания CUPS № %d остановлена."_866,
    "Задание CUPS № %d отменено."_866,
    "Задание CUPS № %d прервано."_866,
    "Принтер не смог напечатать задание CUPS № %d."_866,
    "Напечатано ли задание CUPS № %d, неизвестно."_866,
};
// The server stopped answering about a job it had taken: neither printed nor
// not printed can be said.
constexpr const char* contact_lost = "ПЕЧАТЬ НЕ ПОДТВЕРЖДЕНА: СВЯЗЬ С CUPS ПОТЕРЯНА."_866;
static_assert(sizeof fault_text / sizeof fault_text[0] == static_cast<int>(pc::print_fault::contact_lost) + 1);
// A CUPS job that did not print is cancelled, so that it cannot come out
// later unseen; whether CUPS confirmed that is said on row 15.
constexpr const char* given_up_job = "Печать задания CUPS № %d прервана клавишей Esc."_866;
constexpr const char* stopped_job = "Принтер остановлен в CUPS (задание № %d)."_866;
constexpr const char* job_cancelled = "Задание CUPS № %d отменено: оно не напечатается позже."_866;
constexpr const char* job_not_cancelled = "Отменить задание № %d не удалось: проверьте очередь (lpstat -o)."_866;

constexpr const char* queued_state[3] = {
    "Задание ждет своей очереди на печать."_866,
    "Задание задержано в очереди (held)."_866,
    "Задание печатается, но CUPS еще не сообщил, что оно напечатано."_866,
};

constexpr bool fits(const char* s) { return cp866::length(s) <= 75 - 8; }  // %d of ten digits
static_assert(fits(printing_job) && fits(printing_esc) && fits(job_queued) && fits(check_queue) &&
              fits(contact_lost) &&
              fits(given_up_job) && fits(stopped_job) && fits(job_cancelled) && fits(job_not_cancelled));
static_assert([] {
  for (const char* t : fault_text)
    if (!fits(t)) return false;
  for (const char* t : queued_state)
    if (!fits(t)) return false;
  return true;
}());

// The notes of a report file that holds no report, four lines each.
constexpr const char* file_not_created[4] = {
    "ОШИБКА! Файл"_866, "vokar.rep не создан"_866, "Результаты НЕ"_866, "записаны!"_866,
};
constexpr const char* file_not_written[4] = {
    "ОШИБКА записи в"_866, "файл vokar.rep."_866, "Результаты НЕ"_866, "записаны!"_866,
};
constexpr const char* trial_file_not_created[4] = {
    "ОШИБКА! Файл"_866, "vokar.trial.rep"_866, "не создан!"_866, "Результаты НЕ записаны!"_866,
};
constexpr const char* trial_file_not_written[4] = {
    "ОШИБКА записи в файл"_866, "vokar.trial.rep."_866, "Результаты НЕ"_866, "записаны!"_866,
};

short at(int v) { return static_cast<short>(v); }

enum destination : short { none = 0, screen = 1, file = 2, printer = 3 };

// ---- The sub-menu -----------------------------------------------------------

menu destination_menu() {
  return {.box = submenu_box, .lines = 5, .top = y + 1, .text_col = x + 30, .left = x + 30, .right = x + 40,
          .first_item_row = y + 2, .items = 3, .plain_left = x + 30, .plain_right = x + 39,
          .chosen_left = x + 31, .chosen_right = x + 39,
          .plain = {steady, black, yellow}, .chosen = {steady, magenta, yellow}};
}

// The chosen destination, or none after Esc. The sub-menu stands where the
// notes do: they step aside for it and come back after the report.
// The message of a report to the file goes with them.
destination choose_destination() {
  let_notes_use_all_rows();
  notes_step_aside();
  return static_cast<destination>(choose(destination_menu(), 1));
}

// ---- The report -------------------------------------------------------------

void prompt_and_wait(short next_row) {
  std::fprintf(pc::conout, "%s\n", continue_prompt);
  paint_trial_mark_where_free(24, 73);  // the screen's rows end at 23, the cursor stands in 24
  pc::getch();
  pg_poscur(next_row, 0);
}

// The closing line and the blank lines fill the screen up to row 22, so that
// the prompt stands on row 23.
void finish_topic_screen(FILE* stream, int candidates) {
  int blanks = candidates > 0 && candidates % rows_per_screen == 0
                   ? 0
                   : rows_per_screen - candidates % rows_per_screen;
  for (int i = 0; i < blanks; ++i) std::fprintf(stream, "%s", blank_line);
  prompt_and_wait(0);
}

void next_screen_of_topic(FILE*) { prompt_and_wait(6); }

constexpr record::report_pauses screen_pauses = {next_screen_of_topic, finish_topic_screen};

void write_report(bool paged) { record::write_report(store, C, paged ? &screen_pauses : nullptr, trial_election); }

// ---- The destinations ---------------------------------------------------------

// ---- The report in the log: where it went and what became of it -----------

constexpr const char* fault_names[] = {
    "none",          "too_large",          "cannot_open",     "not_taken",     "command_not_started",
    "command_failed", "command_killed",    "command_left_data", "given_up",    "server_unreachable",
    "no_default",    "no_such_printer",    "printer_stopped", "job_refused",   "not_sent",
    "job_stopped",   "job_cancelled",      "job_aborted",     "job_failed",    "contact_lost",
};
static_assert(sizeof fault_names / sizeof fault_names[0] == static_cast<int>(pc::print_fault::contact_lost) + 1);

void log_report(const char* to, const char* outcome) {
  log_begin("report");
  log_text("to", to);
  log_text("outcome", outcome);
  log_end();
  log_sync();  // no save follows a report
}

void log_printed(const pc::print_outcome& o) {
  constexpr const char* results[] = {"printed", "queued", "failed"};
  log_begin("report");
  log_text("to", "printer");
  log_text("outcome", results[static_cast<int>(o.result)]);
  if (o.job > 0) log_number("job", o.job);
  else log_null("job");
  if (o.result == pc::print_result::failed) {
    log_text("fault", fault_names[static_cast<int>(o.fault)]);
    log_text_866("detail", o.detail);
  }
  log_end();
  log_sync();
}

void report_to_screen() {
  log_report("screen", "shown");
  C = pc::conout;
  pg_page(0);
  pc::clrscr();
  pg_poscur(0, 0);
  write_report(true);
  pg_page(1);
  pg_poscur(25, 0);
}

// Beside the menu: the message that the results are in the file, which
// stays until the report is next chosen, or the note of why the file holds
// no report.
void show_file_outcome(bool written, bool created) {
  clear_note(note::report);
  if (written) {
    pg_string(1, at(y + 3), at(x + 30), "Результаты записаны"_866);
    // A trial's file name is longer: the same message to its frame's left.
    pg_string(1, at(y + 4), at(x + 30), trial_election ? " в vokar.trial.rep"_866 : " в файл vokar.rep"_866);
    if (trial_election) pg_kvdrta(1, at(y + 4), at(y + 4), at(x + 33), at(x + 49), blink, green, red);
    else pg_kvdrta(1, at(y + 4), at(y + 4), at(x + 38), at(x + 48), blink, green, red);
    keep_notes_off_rows(at(y + 3), at(y + 4));
    return;
  }
  const char* const* message = trial_election ? (created ? trial_file_not_written : trial_file_not_created)
                                              : (created ? file_not_written : file_not_created);
  for (int i = 0; i < 4; ++i) add_note_line(note::report, i < 2 ? note_look::warning : note_look::alarm, message[i]);
}

struct file_outcome {
  bool created, written;
};

file_outcome report_to_file() {
  C1 = C = pc::fopen(report_file_name(), "w", 0644);  // read by anyone, written by the program alone
  file_outcome done{C1 != nullptr, false};
  if (done.created) {
    write_report(false);
    // vokar.rep is replaced only by a whole report; a report cut short
    // leaves the one before as it was.
    done.written = !std::ferror(C1);
    if (!done.written) pc::fabandon(C1);
    else done.written = pc::fclose(C1) == 0;
  }
  C1 = C = nullptr;
  log_report("file", done.written ? "written" : done.created ? "not_written" : "not_created");
  return done;
}

void show_printing(int job) {
  pg_page(0);
  pc::clrscr();
  pg_string(0, 12, 5, printing_now);
  if (job > 0) {
    char line[80];
    std::snprintf(line, sizeof line, printing_job, job);
    pg_string(0, 13, 5, line);
  }
  pg_string(0, 15, 5, printing_esc);
  paint_trial_marks_of_message();
}

// The printer's own words on rows 14 and 15 (14 alone when `rows` is 1),
// broken at a blank where one is near the end of the first row; what does
// not fit is left out.
void show_detail(const char* detail, int rows) {
  constexpr int width = 74;
  char row[width + 1];
  int n = cp866::length(detail);
  int first = n;
  if (n > width) {
    first = width;
    for (int i = width; i > width / 2; --i)
      if (detail[i] == ' ') {
        first = i;
        break;
      }
  }
  std::snprintf(row, sizeof row, "%.*s", first, detail);
  pg_string(0, 14, 5, row);
  if (rows < 2) return;
  const char* rest = detail + first;
  while (*rest == ' ') ++rest;
  std::snprintf(row, sizeof row, "%.*s", width, rest);
  pg_string(0, 15, 5, row);
}

// What became of a job that did not print: the heading, why, the printer's
// own words, what to check; then a key.
void show_print_outcome(const pc::print_outcome& o) {
  pg_page(0);
  pc::clrscr();
  char line[80];
  const char* why;
  if (o.result == pc::print_result::queued) {
    std::snprintf(line, sizeof line, job_queued, o.job);
    pg_string(0, 12, 5, line);
    int state = o.job_state >= 3 && o.job_state <= 5 ? o.job_state - 3 : 0;
    why = queued_state[state];
  } else {
    pg_string(0, 12, 5, o.fault == pc::print_fault::contact_lost ? contact_lost : printer_failed);
    bool with_job = o.job > 0;
    why = fault_text[static_cast<int>(o.fault)];
    if (o.fault == pc::print_fault::given_up && with_job) why = given_up_job;
    if (o.fault == pc::print_fault::printer_stopped && with_job) why = stopped_job;
  }
  bool numbered = o.fault == pc::print_fault::command_failed || o.fault == pc::print_fault::command_killed;
  std::snprintf(line, sizeof line, why, numbered ? o.number : o.job);
  pg_string(0, 13, 5, line);
  show_detail(o.detail, o.cancel == 0 ? 2 : 1);
  if (o.cancel != 0) {
    std::snprintf(line, sizeof line, o.cancel > 0 ? job_cancelled : job_not_cancelled, o.job);
    pg_string(0, 15, 5, line);
  }
  pg_string(0, 16, 5, o.result == pc::print_result::queued ? check_queue : check_printer);
  pg_string(0, 17, 5, back_to_menu);
  paint_trial_marks_of_message();
}

// What became of the job, beside the menu once it is back: CUPS has printed
// it, or the command or device took the whole report.
void note_print_outcome(const pc::print_outcome& o) {
  char job[note_width + 1];
  std::snprintf(job, sizeof job, "задание CUPS № %d"_866, o.job);
  if (o.result == pc::print_result::printed && o.job > 0)
    set_note(note::report, note_look::plain, "Отчет напечатан:"_866, job);
  else if (o.result == pc::print_result::printed)
    set_note(note::report, note_look::plain, "Отчет принят"_866, "принтером целиком"_866);
  else if (o.result == pc::print_result::queued)
    set_note(note::report, note_look::warning, "Отчет еще НЕ напечатан:"_866, job, "в очереди"_866);
  else
    set_note(note::report, note_look::alarm, "Отчет НЕ напечатан"_866);
}

void report_to_printer() {
  C = pc::prn;
  pg_page(0);
  pc::clrscr();
  pg_string(0, 12, 5, printer_prompt[0]);
  pg_string(0, 13, 5, printer_prompt[1]);
  paint_trial_marks_of_message();
  pc::getch();
  if (!trial_election) std::fprintf(C, "-");  // a trial's first line opens with its words
  pg_page(1);
  write_report(false);
  const pc::print_outcome& o = pc::printer_end_job(show_printing);
  log_printed(o);
  note_print_outcome(o);
  if (o.result != pc::print_result::printed) {
    show_print_outcome(o);
    pc::getch();
  }
  pg_page(1);
}

}  // namespace

void report_to(FILE* stream) {
  C = stream;
  write_report(false);
  C = nullptr;
}

void otchet() {
  destination chosen = choose_destination();
  if (chosen == none) {
    take_away(destination_menu());
    paint_notes();
    return;
  }
  file_outcome to_file{};
  switch (chosen) {
    case screen: report_to_screen(); break;
    case file: to_file = report_to_file(); break;
    default: report_to_printer(); break;
  }
  take_away(destination_menu());
  if (chosen == file) show_file_outcome(to_file.written, to_file.created);
  paint_notes();
}

}  // namespace app
