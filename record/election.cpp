#include "election.h"

#include <cstring>

namespace record {

int within(int value, int limit) { return value < 0 ? 0 : value > limit ? limit : value; }

int topics(const ballot_definition& d) { return within(d.nspiska, max_topics); }

// Slot 0 with no topic defined shows an empty box, whatever it held before.
int candidates(const ballot_definition& d, int j) {
  return j < 0 || j >= topics(d) ? 0 : within(d.n[j], max_candidates);
}

bool is_control_byte(int c) { return (c >= 0 && c < 32) || c == 127; }

void blank_titles(ballot_definition& d) {
  for (char* title : d.zag_spiska) {
    std::memset(title, ' ', title_size - 1);
    title[title_size - 1] = 0;
  }
}

}  // namespace record
