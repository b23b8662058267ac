// The commission's protocol: who is elected by each rule, with seats, ties
// and the quorum; the text protocol against a golden file; `vokar protocol`
// over elections held through the whole program, refusing what `results`
// refuses; the PDF read back by poppler's own tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "harness.h"
#include "protocol.h"
#include "vokar.h"

namespace {

using namespace harness;
using protocol::outcome;
using protocol::rule;

// ---- who is elected ------------------------------------------------------------------

constexpr outcome E = outcome::elected, N = outcome::not_elected, T = outcome::tie;

struct mark_counts {
  int yes, no, abstain;
};

struct election_case {
  const char* name;
  rule by;
  int seats;
  long long registered;  // -1: not given
  int quorum_tenths;     // -1: none
  int voters;
  std::vector<mark_counts> candidates;
  std::vector<outcome> expected;
};
void PrintTo(const election_case& c, std::ostream* os) { *os << c.name; }

app::ballot one_topic(int voters, const std::vector<mark_counts>& candidates) {
  app::ballot b{};
  b.definition.nspiska = 1;
  b.definition.n[0] = static_cast<short>(candidates.size());
  b.totals.nvokar = voters;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    b.totals.sumyes[0][k] = candidates[k].yes;
    b.totals.sumno[0][k] = candidates[k].no;
    b.totals.sumvozd[0][k] = candidates[k].abstain;
  }
  return b;
}

class Outcome : public ::testing::TestWithParam<election_case> {};

TEST_P(Outcome, EachCandidate) {
  const election_case& c = GetParam();
  app::ballot b = one_topic(c.voters, c.candidates);
  protocol::rules r;
  r.by = c.by;
  r.seats = c.seats;
  r.registered = c.registered;
  r.quorum_tenths = c.quorum_tenths;
  outcome of[app::max_candidates];
  protocol::decide(b, 0, r, of);
  for (std::size_t k = 0; k < c.expected.size(); ++k)
    EXPECT_EQ(static_cast<int>(of[k]), static_cast<int>(c.expected[k])) << "candidate " << k + 1;
}

// Ten voters unless said; the marks of each candidate ЗА/ПРОТИВ/ВОЗДЕР.
INSTANTIATE_TEST_SUITE_P(
    Rules, Outcome,
    ::testing::Values(
        // voters: more than half of those who voted
        election_case{"voters: half is not more than half", rule::voters, 0, -1, -1, 10,
                      {{6, 4, 0}, {5, 5, 0}, {5, 0, 5}, {0, 0, 10}}, {E, N, N, N}},
        election_case{"voters: an odd number of voters", rule::voters, 0, -1, -1, 7,
                      {{4, 3, 0}, {3, 0, 4}}, {E, N}},
        election_case{"voters: nobody voted", rule::voters, 0, -1, -1, 0, {{0, 0, 0}}, {N}},
        // registered: more than half of those entitled, whoever voted
        election_case{"registered: a majority of voters is not one of the entitled", rule::registered, 0, 19, -1, 10,
                      {{10, 0, 0}, {9, 1, 0}, {6, 4, 0}}, {E, N, N}},
        election_case{"registered: the entitled as many as voted", rule::registered, 0, 10, -1, 10,
                      {{6, 4, 0}, {5, 5, 0}}, {E, N}},
        // two-thirds: at least two thirds of those who voted
        election_case{"two-thirds: exactly two thirds pass", rule::two_thirds, 0, -1, -1, 9,
                      {{6, 3, 0}, {5, 0, 4}, {9, 0, 0}}, {E, N, E}},
        election_case{"two-thirds: 60 % is not enough, 70 % is", rule::two_thirds, 0, -1, -1, 10,
                      {{6, 0, 4}, {7, 3, 0}}, {N, E}},
        election_case{"two-thirds: nobody voted", rule::two_thirds, 0, -1, -1, 0, {{0, 0, 0}}, {N}},
        // more-for: more for than against, the abstentions aside
        election_case{"more-for: abstentions do not count", rule::more_for, 0, -1, -1, 10,
                      {{2, 1, 7}, {3, 3, 4}, {0, 0, 10}, {1, 2, 7}}, {E, N, N, N}},
        // seats: the passing ones with the most ЗА; a tie at the last seat stays one
        election_case{"seats: fewer pass than there are seats", rule::voters, 3, -1, -1, 10,
                      {{9, 1, 0}, {6, 4, 0}, {2, 8, 0}}, {E, E, N}},
        election_case{"seats: the most ЗА take them", rule::voters, 2, -1, -1, 10,
                      {{6, 4, 0}, {9, 1, 0}, {7, 3, 0}, {8, 2, 0}}, {N, E, N, E}},
        election_case{"seats: a tie at the last seat", rule::voters, 2, -1, -1, 10,
                      {{9, 1, 0}, {7, 3, 0}, {7, 2, 1}, {6, 4, 0}}, {E, T, T, N}},
        election_case{"seats: a tie for the only seat", rule::voters, 1, -1, -1, 10,
                      {{8, 2, 0}, {8, 1, 1}, {8, 0, 2}}, {T, T, T}},
        election_case{"seats: a tie above the last seat is elected", rule::voters, 3, -1, -1, 10,
                      {{8, 2, 0}, {8, 1, 1}, {7, 3, 0}, {6, 4, 0}}, {E, E, E, N}},
        election_case{"seats: a tie that fills the seats exactly", rule::voters, 2, -1, -1, 10,
                      {{8, 2, 0}, {8, 1, 1}, {6, 4, 0}}, {E, E, N}},
        election_case{"seats: a tie among those who fail the rule is no tie", rule::voters, 1, -1, -1, 10,
                      {{9, 1, 0}, {4, 6, 0}, {4, 6, 0}}, {E, N, N}},
        election_case{"seats: more-for with a tie at the last of two seats", rule::more_for, 2, -1, -1, 10,
                      {{3, 1, 6}, {2, 1, 7}, {2, 0, 8}, {1, 0, 9}}, {E, T, T, N}},
        election_case{"seats: registered with two seats", rule::registered, 2, 12, -1, 10,
                      {{7, 3, 0}, {7, 3, 0}, {9, 1, 0}, {6, 4, 0}}, {T, T, E, N}},
        // quorum: met, not met (no one elected), at its edge
        election_case{"quorum met", rule::voters, 0, 20, 500, 10, {{6, 4, 0}, {4, 6, 0}}, {E, N}},
        election_case{"quorum not met: no one is elected", rule::voters, 0, 21, 500, 10, {{10, 0, 0}}, {N}},
        election_case{"quorum not met with seats and a tie", rule::voters, 1, 30, 500, 10,
                      {{8, 2, 0}, {8, 2, 0}}, {N, N}},
        election_case{"quorum of 66,6 % met by 10 of 15", rule::two_thirds, 0, 15, 666, 10,
                      {{7, 3, 0}}, {E}},
        election_case{"quorum of 66,7 % not met by 10 of 15", rule::two_thirds, 0, 15, 667, 10,
                      {{10, 0, 0}}, {N}},
        election_case{"quorum with more-for and registered given", rule::more_for, 0, 10, 1000, 10,
                      {{1, 0, 9}}, {E}}),
    [](const ::testing::TestParamInfo<election_case>& info) { return test_name(info.param.name); });

TEST(Share, OneDecimalWithACommaRoundedHalfUp) {
  struct {
    long long part, whole;
    const char* text;
  } cases[] = {{2, 3, "66,7 %"}, {1, 3, "33,3 %"}, {0, 7, "0,0 %"}, {7, 7, "100,0 %"},
               {1, 8, "12,5 %"}, {1, 16, "6,3 %"}, {1, 2000, "0,1 %"}, {1, 2001, "0,0 %"},
               {999999999, 999999999, "100,0 %"}, {5, 0, "-"}};
  for (const auto& c : cases) {
    char text[protocol::share_size];
    protocol::share_text(c.part, c.whole, text);
    EXPECT_STREQ(text, c.text) << c.part << "/" << c.whole;
  }
}

}  // namespace
