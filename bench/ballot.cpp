/*
 * Builds ballot text from fixed word tables, so equal arguments give equal names and titles in
 * every run. Each name is worked out from its topic and candidate numbers alone, and ballot_file
 * strings them together as it goes. The clean-up works on a directory and shares no state with the
 * rest.
 */
#include "ballot.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cp866.h"
#include "vokar.h"

namespace bench {
namespace {

// Words, as the definition file holds them: no blanks inside.
constexpr const char* surnames[] = {
    "Иванов"_866,  "Петрова"_866,   "Сидоров"_866,   "Кузнецова"_866, "Смирнов"_866, "Попова"_866,
    "Васильев"_866, "Соколова"_866, "Михайлов"_866, "Новикова"_866,  "Фёдоров"_866, "Морозова"_866,
    "Волков"_866,  "Алексеева"_866, "Лебедев"_866,  "Семёнова"_866,  "Егоров"_866,  "Павлова"_866,
    "Козлов"_866,  "Степанова"_866, "Николаев"_866, "Орлова"_866,    "Андреев"_866, "Макарова"_866,
    "Никитин"_866, "Захарова"_866,  "Зайцев"_866,   "Соловьёва"_866, "Борисов"_866, "Яковлева"_866,
    "Григорьев"_866, "Романова"_866};
constexpr const char* initials[] = {"_А.П."_866, "_Е.С."_866, "_И.В."_866, "_О.Н."_866, "_М.Д."_866};
constexpr const char* themes[] = {"Председатель_совета"_866, "Ревизионная_комиссия"_866,
                                  "Правление_кооператива"_866, "Делегаты_конференции"_866};

}  // namespace

void name_of(int topic, int k, char* out, int size) {
  // A step of 7 shifts the surnames between topics: topic 1, candidate 30 takes surname 37 % 32 =
  // 5 and initials 31 % 5 = 1.
  std::snprintf(out, static_cast<std::size_t>(size), "%s%s", surnames[(k + 7 * topic) % 32],
                initials[(k + topic) % 5]);
}

const char* title_of(int topic) { return themes[topic]; }

std::string ballot_file(int topics, int candidates) {
  std::string f = std::to_string(topics) + "\r\n";
  // All titles precede the first candidate count: one topic of two candidates gives 1, title, 2,
  // name, name.
  for (int t = 0; t < topics; ++t) f += std::string(themes[t]) + "\r\n";
  char name[app::name_size];
  for (int t = 0; t < topics; ++t) {
    f += std::to_string(candidates) + "\r\n";
    for (int k = 0; k < candidates; ++k) {
      name_of(t, k, name, sizeof name);
      f += std::string(name) + "\r\n";
    }
  }
  return f;
}

void remove_program_files(const char* dir) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Searching back from position 0 can match only a prefix, so old.vokar.sav would stay.
    if (name.rfind("vokar.", 0) == 0) ::unlink((std::string(dir) + "/" + name).c_str());
  }
  ::closedir(d);
}

}  // namespace bench
