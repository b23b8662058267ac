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
    "       vokar results [--format text|csv|json] [--by-machine] [--key ФАЙЛ]... ПУТЬ...\n"
    "       vokar verify [--key ФАЙЛ]... ПУТЬ...\n"
    "       vokar --new-key КАТАЛОГ\n"
    "       vokar --help | --version\n"_866;

constexpr const char* help_text =
    "vokar - тайное голосование на одном компьютере.\n"
    "\n"
    "  vokar\n"
    "      полноэкранная программа голосования (в каталоге выборов).\n"
    "  vokar results [--format text|csv|json] [--by-machine] [--key ФАЙЛ]... ПУТЬ...\n"
    "      итоги одной или нескольких машин вместе (vokar results --help).\n"
    "  vokar verify [--key ФАЙЛ]... ПУТЬ...\n"
    "      проверка файлов машин перед тем, как им доверять (vokar verify --help).\n"
    "  vokar --new-key КАТАЛОГ\n"
    "      новая пара ключей машины: КАТАЛОГ/vokar.key (секретный) и\n"
    "      КАТАЛОГ/vokar.pub (открытый, для verify --key).\n"
    "  vokar --help, vokar --version\n"
    "\n"
    "ПУТЬ - файл итогов (vokar.sav, vokar.old или его копия) или каталог с одним\n"
    "файлом итогов.\n"
    "Файлы только читаются. Код возврата: 0 - выполнено, 1 - проверка не\n"
    "прошла, 2 - неверная командная строка или файл не читается.\n"
    "Подробно: man vokar.\n"_866;

constexpr const char* common_end =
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

const char* const results_help =
    "Использование: vokar results [--format text|csv|json] [--by-machine] [--key ФАЙЛ]... ПУТЬ...\n"
    "\n"
    "Итоги одной или нескольких машин вместе: сумма голосовавших и отметок ЗА,\n"
    "ПРОТИВ, ВОЗДЕР. каждого кандидата, после проверки каждого файла итогов\n"
    "(CRC-32, подпись, правила итогов, один бюллетень, одна машина - один файл).\n"
    "\n"
    "  --format text   таблица отчета (по умолчанию)\n"
    "  --format csv    для электронных таблиц, UTF-8\n"
    "  --format json   для программ\n"
    "  --by-machine    и итоги каждого файла\n"
    "  --key ФАЙЛ      открытые ключи машин, выданные комиссии\n"
    "  --help          эта справка\n"_866;

const char* const verify_help =
    "Использование: vokar verify [--key ФАЙЛ]... ПУТЬ...\n"
    "\n"
    "Проверка файлов машин перед тем, как им доверять, по строке на проверку:\n"
    "CRC-32 и подпись файла итогов, ключ машины против ключей комиссии (--key),\n"
    "правила итогов, состояние (итоги закрыты или нет), цепочка журнала\n"
    "vokar.log, его последняя запись в файле итогов, поданные бюллетени журнала\n"
    "против числа голосовавших, копии одной машины. Без --key подпись не\n"
    "сверена с ключом комиссии, и проверка не пройдена.\n"
    "\n"
    "  --key ФАЙЛ      открытые ключи машин, выданные комиссии\n"
    "  --help          эта справка\n"_866;

int command_help(FILE* out, FILE* err, const char* text866) {
  say(out, text866);
  say(out, common_end);
  return output_done(out, err);
}

int usage_error(FILE* err, const char* why866, const char* given) {
  std::fputs("vokar: ", err);
  say(err, why866);
  if (given != nullptr) say_name(err, given);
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
  if (first[0] == '-') return usage_error(err, "неизвестный ключ: "_866, first);
  return usage_error(err, "неизвестная команда: "_866, first);
}

}  // namespace cli
