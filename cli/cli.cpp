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
    "      полноэкранная программа голосования (в каталоге выборов).\n"
    "  vokar --trial\n"
    "      пробное голосование в том же каталоге: итоги в vokar.trial, отчет в\n"
    "      vokar.trial.rep, на каждом экране ПРОБА; с итогами голосования\n"
    "      не смешивается.\n"_866;

constexpr const char* help_tail =
    "\n"
    "ПУТЬ - файл итогов (vokar.sav, vokar.old или его копия) или каталог с одним\n"
    "файлом итогов; с --trial - пробных итогов (vokar.trial, vokar.trial.old).\n"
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

// What --help after results, verify and protocol adds to their lines of the help.
constexpr const char* paths_and_keys =
    "\n"
    "ПУТЬ - файл итогов (vokar.sav, vokar.old, vokar.old2 ... или копия) или\n"
    "каталог, где он один; каталог с несколькими файлами итогов не берется:\n"
    "укажите файл по имени. ФАЙЛ ключей - открытые ключи машин (vokar.pub),\n"
    "по одному в строке; --key можно повторять. С --key каждый файл итогов\n"
    "должен быть подписан ключом из списка, каждый ключ - не больше одного\n"
    "файла, и машина, чей ключ не подписал ни одного, названа не сданной.\n"
    "Код возврата: 0 - выполнено, 1 - проверка не прошла, 2 - неверная\n"
    "командная строка или файл не читается. Подробно: man vokar.\n"_866;

}  // namespace

const command commands[] = {
    {"results", "vokar results [--format text|csv|json] [--by-machine] [--key ФАЙЛ]... [--trial [--expect ФАЙЛ]] ПУТЬ..."_866,
     "  vokar results [--format text|csv|json] [--by-machine] [--key ФАЙЛ]... [--trial [--expect ФАЙЛ]] ПУТЬ...\n"
     "      итоги одной или нескольких машин вместе: сумма голосовавших и\n"
     "      отметок ЗА, ПРОТИВ, ВОЗДЕР. каждого кандидата; --by-machine\n"
     "      добавляет итоги каждого файла. text - таблица отчета, csv - для\n"
     "      электронных таблиц (UTF-8), json - для программ. --key: открытые\n"
     "      ключи машин, выданные комиссии (vokar results --help). --trial:\n"
     "      итоги пробного голосования (и только они); --expect: сравнение с\n"
     "      планом (CSV в столбцах --format csv), каждое расхождение.\n"_866,
     {{"--format", true, false, "после --format нужен формат: text, csv или json"_866, is_format,
       "неизвестный формат: "_866},
      {"--by-machine", false, false, nullptr, nullptr, nullptr},
      {"--key", true, true, "после --key нужен файл открытых ключей"_866, nullptr, nullptr},
      {"--trial", false, false, nullptr, nullptr, nullptr},
      {"--expect", true, false, "после --expect нужен файл плана (CSV)"_866, nullptr, nullptr}},
     5, 1, max_paths, no_count, too_many_counts, results, paths_and_keys},
    {"verify", "vokar verify [--key ФАЙЛ]... [--trial] ПУТЬ..."_866,
     "  vokar verify [--key ФАЙЛ]... [--trial] ПУТЬ...\n"
     "      проверка файлов машины перед тем, как им доверять: CRC-32 и подпись\n"
     "      файла итогов, ее ключ среди ключей комиссии (--key: открытые ключи\n"
     "      машин, vokar.pub; без --key проверка не пройдена), правила итогов,\n"
     "      закрыты ли итоги, копии одной машины, цепочка журнала vokar.log,\n"
     "      его последняя запись в файле итогов, поданные бюллетени журнала\n"
     "      против числа голосовавших (vokar verify --help). --trial: файлы\n"
     "      пробного голосования (и только они).\n"_866,
     {{"--key", true, true, "после --key нужен файл открытых ключей"_866, nullptr, nullptr},
      {"--trial", false, false, nullptr, nullptr, nullptr}},
     2, 1, max_paths, no_count, too_many_counts, verify, paths_and_keys},
    {"protocol",
     "vokar protocol [--title ТЕКСТ] [--registered N] [--rule ПРАВИЛО] [--seats N]\n"
     "      [--quorum ПРОЦЕНТ] [--signers N] [--key ФАЙЛ]... [--format text|pdf] [-o ФАЙЛ] ПУТЬ..."_866,
     "  vokar protocol [--title ТЕКСТ] [--registered N] [--rule ПРАВИЛО] [--seats N]\n"
     "                 [--quorum ПРОЦЕНТ] [--signers N] [--key ФАЙЛ]... [--format text|pdf]\n"
     "                 [-o ФАЙЛ] ПУТЬ...\n"
     "      протокол комиссии: машины, явка, ЗА, ПРОТИВ, ВОЗДЕР. с долями, итог\n"
     "      каждого кандидата по правилу (voters - ЗА больше половины голосовавших,\n"
     "      registered - больше половины имеющих право голоса, two-thirds - не\n"
     "      менее двух третей голосовавших, more-for - ЗА больше, чем ПРОТИВ),\n"
     "      --seats - не более N избранных по теме, --quorum - наименьшая явка,\n"
     "      строки подписей; --key - как у results. text - 80 колонок, pdf - A4\n"
     "      (cairo, pango); -o - в файл (vokar protocol --help).\n"_866,
     {{"--title", true, false, "после --title нужен текст"_866, nullptr, nullptr},
      {"--registered", true, false, "после --registered нужно число"_866, is_registered,
       "--registered: нужно число имеющих право голоса, от 1: "_866},
      {"--rule", true, false, "после --rule нужно правило: voters, registered, two-thirds или more-for"_866, is_rule,
       "неизвестное правило (voters, registered, two-thirds, more-for): "_866},
      {"--seats", true, false, "после --seats нужно число"_866, is_seats, "--seats: нужно число мест от 1 до 32: "_866},
      {"--quorum", true, false, "после --quorum нужен процент"_866, is_quorum,
       "--quorum: нужен процент от 0 до 100 (50 или 66,7): "_866},
      {"--signers", true, false, "после --signers нужно число"_866, is_signers,
       "--signers: нужно число членов от 0 до 50: "_866},
      {"--key", true, true, "после --key нужен файл открытых ключей"_866, nullptr, nullptr},
      {"--format", true, false, "после --format нужен формат: text или pdf"_866, is_protocol_format,
       "неизвестный формат: "_866},
      {"-o", true, false, "после -o нужен файл"_866, nullptr, nullptr}},
     9, 1, max_paths, no_count, too_many_counts, protocol, paths_and_keys},
    {"--new-key", "vokar --new-key КАТАЛОГ"_866,
     "  vokar --new-key КАТАЛОГ\n"
     "      новая пара ключей машины: КАТАЛОГ/vokar.key (секретный) и\n"
     "      КАТАЛОГ/vokar.pub (открытый, для verify --key).\n"_866,
     {}, 0, 1, 1, "не указан каталог для ключей"_866, "лишний аргумент: "_866, new_key, nullptr},
    {"--help", "vokar --help | --version", "  vokar --help, vokar --version\n", {}, 0, 0, 0, nullptr, nullptr, help,
     nullptr},
    {"--version", nullptr, nullptr, {}, 0, 0, 0, nullptr, nullptr, version, nullptr},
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
  trial_counts = false;  // only results and verify take a trial's counts, with --trial
  const char* first = argv[1];
  for (int i = 0; i < command_count; ++i) {
    const command& c = commands[i];
    if (std::strcmp(first, c.name) != 0) continue;
    // --help and --version stand alone.
    if (c.most_paths == 0 && c.option_count == 0 && argc > 2)
      return usage_error(err, nullptr, "неизвестный ключ: "_866, first);
    if (c.option_count > 0 && asks_for_help(argc - 2, argv + 2)) return command_help(c, out, err);
    command_line line;
    if (int status = parse_line(c, argc - 2, argv + 2, line, err); status != 0) return status;
    return c.run(line, out, err);
  }
  if (first[0] == '-') return usage_error(err, nullptr, "неизвестный ключ: "_866, first);
  return usage_error(err, nullptr, "неизвестная команда: "_866, first);
}

}  // namespace cli
