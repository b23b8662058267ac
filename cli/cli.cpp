// The command line: one row a command (options, usage, help) and one
// parser; anything else is refused with the usage, never answered by the
// full screen.
#include "cli.h"

#include <cstring>

#include "commands.h"
#include "counts.h"
#include "cp866.h"
#include "options.h"
#include "output.h"

namespace cli {

namespace {

constexpr const char* help_head =
    "vokar - тайное голосование на одном компьютере.\n"
    "\n"
    "  vokar\n"
    "      полноэкранная программа голосования (в каталоге выборов).\n"_866;

constexpr const char* help_tail =
    "\n"
    "ПУТЬ - файл итогов (vokar.sav, vokar.old или его копия) или каталог с ним.\n"
    "Файлы только читаются. Код возврата: 0 - выполнено, 1 - проверка не\n"
    "прошла, 2 - неверная командная строка или файл не читается.\n"
    "Подробно: man vokar.\n"_866;

int help(const command_line&, FILE* out, FILE* err) {
  say(out, help_head);
  for (int i = 0; i < command_count; ++i)
    if (commands[i].help866 != nullptr) say(out, commands[i].help866);
  say(out, help_tail);
  return output_done(out, err);
}

int version(const command_line&, FILE* out, FILE* err) {
  std::fputs("vokar " VOKAR_VERSION "\n", out);
  return output_done(out, err);
}

bool is_format(const char* value) { return format_named(value) >= 0; }

constexpr const char* too_many_counts = "больше 4096 файлов итогов"_866;
constexpr const char* no_count = "не указан ни один файл итогов или каталог"_866;
static_assert(max_paths == max_machines);

}  // namespace

const command commands[] = {
    {"results", "vokar results [--format text|csv|json] [--by-machine] ПУТЬ..."_866,
     "  vokar results [--format text|csv|json] [--by-machine] ПУТЬ...\n"
     "      итоги одной или нескольких машин вместе: сумма голосовавших и\n"
     "      отметок ЗА, ПРОТИВ, ВОЗДЕР. каждого кандидата; --by-machine\n"
     "      добавляет итоги каждого файла. text - таблица отчета, csv - для\n"
     "      электронных таблиц (UTF-8), json - для программ.\n"_866,
     {{"--format", true, "после --format нужен формат: text, csv или json"_866, is_format, "неизвестный формат: "_866},
      {"--by-machine", false, nullptr, nullptr, nullptr}},
     2, 1, max_paths, no_count, too_many_counts, results},
    {"verify", "vokar verify [--key ФАЙЛ] ПУТЬ..."_866,
     "  vokar verify [--key ФАЙЛ] ПУТЬ...\n"
     "      проверка файлов машины перед тем, как им доверять: CRC-32 и подпись\n"
     "      файла итогов (--key: открытый ключ машины, vokar.pub), правила\n"
     "      итогов, цепочка журнала vokar.log, его последняя запись в файле\n"
     "      итогов, поданные бюллетени журнала против числа голосовавших.\n"_866,
     {{"--key", true, "после --key нужен файл открытого ключа"_866, nullptr, nullptr}},
     1, 1, max_paths, no_count, too_many_counts, verify},
    {"--new-key", "vokar --new-key КАТАЛОГ"_866,
     "  vokar --new-key КАТАЛОГ\n"
     "      новая пара ключей машины: КАТАЛОГ/vokar.key (секретный) и\n"
     "      КАТАЛОГ/vokar.pub (открытый, для verify --key).\n"_866,
     {}, 0, 1, 1, "не указан каталог для ключей"_866, "лишний аргумент: "_866, new_key},
    {"--help", "vokar --help | --version", "  vokar --help, vokar --version\n", {}, 0, 0, 0, nullptr, nullptr, help},
    {"--version", nullptr, nullptr, {}, 0, 0, 0, nullptr, nullptr, version},
};
const int command_count = sizeof commands / sizeof commands[0];

int output_done(FILE* out, FILE* err) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fputs("vokar: ", err);
  say(err, "ошибка вывода: результат выведен не полностью\n"_866);
  return 2;
}

int run(int argc, char** argv, FILE* out, FILE* err) {
  choose_encoding();
  const char* first = argv[1];
  for (int i = 0; i < command_count; ++i) {
    const command& c = commands[i];
    if (std::strcmp(first, c.name) != 0) continue;
    // --help and --version stand alone.
    if (c.most_paths == 0 && c.option_count == 0 && argc > 2)
      return usage_error(err, nullptr, "неизвестный ключ: "_866, first);
    command_line line;
    if (int status = parse_line(c, argc - 2, argv + 2, line, err); status != 0) return status;
    return c.run(line, out, err);
  }
  if (first[0] == '-') return usage_error(err, nullptr, "неизвестный ключ: "_866, first);
  return usage_error(err, nullptr, "неизвестная команда: "_866, first);
}

}  // namespace cli
