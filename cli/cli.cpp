// The command line: --help, --version and the commands; anything else is
// refused with the short usage, never answered by the full screen.
#include "cli.h"

#include <cstring>

#include "commands.h"
#include "cp866.h"
#include "output.h"

namespace cli {

namespace {

constexpr const char* short_usage =
    "Использование: vokar\n"
    "       vokar results [--format text|csv|json] [--by-machine] ПУТЬ...\n"
    "       vokar verify [--key ФАЙЛ] ПУТЬ...\n"
    "       vokar protocol [--title ТЕКСТ] [--registered N] [--rule ПРАВИЛО] [--seats N]\n"
    "                      [--quorum ПРОЦЕНТ] [--signers N] [--key ФАЙЛ]... [--format text|pdf]\n"
    "                      [-o ФАЙЛ] ПУТЬ...\n"
    "       vokar --new-key КАТАЛОГ\n"
    "       vokar --help | --version\n"_866;

constexpr const char* help_text =
    "vokar - тайное голосование на одном компьютере.\n"
    "\n"
    "  vokar\n"
    "      полноэкранная программа голосования (в каталоге выборов).\n"
    "  vokar results [--format text|csv|json] [--by-machine] ПУТЬ...\n"
    "      итоги одной или нескольких машин вместе: сумма голосовавших и\n"
    "      отметок ЗА, ПРОТИВ, ВОЗДЕР. каждого кандидата; --by-machine\n"
    "      добавляет итоги каждого файла. text - таблица отчета, csv - для\n"
    "      электронных таблиц (UTF-8), json - для программ.\n"
    "  vokar verify [--key ФАЙЛ] ПУТЬ...\n"
    "      проверка файлов машины перед тем, как им доверять: CRC-32 и подпись\n"
    "      файла итогов (--key: открытый ключ машины, vokar.pub), правила\n"
    "      итогов, цепочка журнала vokar.log, его последняя запись в файле\n"
    "      итогов, поданные бюллетени журнала против числа голосовавших.\n"
    "  vokar protocol [--title ТЕКСТ] [--registered N] [--rule ПРАВИЛО] [--seats N]\n"
    "                 [--quorum ПРОЦЕНТ] [--signers N] [--key ФАЙЛ]... [--format text|pdf]\n"
    "                 [-o ФАЙЛ] ПУТЬ...\n"
    "      протокол комиссии: машины, явка, ЗА, ПРОТИВ, ВОЗДЕР. с долями, итог\n"
    "      каждого кандидата по правилу (voters - ЗА больше половины голосовавших,\n"
    "      registered - больше половины имеющих право голоса, two-thirds - не\n"
    "      менее двух третей голосовавших, more-for - ЗА больше, чем ПРОТИВ),\n"
    "      --seats - не более N избранных по теме, --quorum - наименьшая явка,\n"
    "      строки подписей; --key - открытые ключи машин у комиссии (по одному в\n"
    "      строке): каждый файл итогов подписан одним из них. text - 80 колонок,\n"
    "      pdf - A4 (cairo, pango).\n"
    "  vokar --new-key КАТАЛОГ\n"
    "      новая пара ключей машины: КАТАЛОГ/vokar.key (секретный) и\n"
    "      КАТАЛОГ/vokar.pub (открытый, для verify --key).\n"
    "  vokar --help, vokar --version\n"
    "\n"
    "ПУТЬ - файл итогов (vokar.sav, vokar.old или его копия) или каталог с ним.\n"
    "Файлы только читаются. Код возврата: 0 - выполнено, 1 - проверка не\n"
    "прошла, 2 - неверная командная строка или файл не читается.\n"
    "Подробно: man vokar.\n"_866;

}  // namespace

int usage_error(FILE* err, const char* why866, const char* given) {
  std::fputs("vokar: ", err);
  say(err, why866);
  if (given != nullptr) say_raw(err, given);
  std::fputc('\n', err);
  say(err, short_usage);
  return 2;
}

int output_done(FILE* out, FILE* err) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fputs("vokar: ", err);
  say(err, "ошибка вывода: результат выведен не полностью\n"_866);
  return 2;
}

int run(int argc, char** argv, FILE* out, FILE* err) {
  choose_encoding();
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 && argc == 2) {
    say(out, help_text);
    return output_done(out, err);
  }
  if (std::strcmp(first, "--version") == 0 && argc == 2) {
    std::fputs("vokar " VOKAR_VERSION "\n", out);
    return output_done(out, err);
  }
  if (std::strcmp(first, "results") == 0) return results(argc - 2, argv + 2, out, err);
  if (std::strcmp(first, "verify") == 0) return verify(argc - 2, argv + 2, out, err);
  if (std::strcmp(first, "protocol") == 0) return protocol_command(argc - 2, argv + 2, out, err);
  if (first[0] == '-') return usage_error(err, "неизвестный ключ: "_866, first);
  return usage_error(err, "неизвестная команда: "_866, first);
}

}  // namespace cli
