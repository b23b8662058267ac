// Who is elected: the rule the assembly adopted, the seats a topic fills,
// the quorum, and the shares the protocol shows.
#include <cstdio>

#include "protocol.h"

namespace protocol {

bool passes(const rules& r, long long voters, int for_, int against) {
  long long f = for_;
  switch (r.by) {
    case rule::voters: return 2 * f > voters;
    case rule::registered: return r.registered >= 0 && 2 * f > r.registered;
    case rule::two_thirds: return voters > 0 && 3 * f >= 2 * voters;
    case rule::more_for: return f > against;
  }
  return false;
}

bool quorum_met(const rules& r, long long voters) {
  if (r.quorum_tenths < 0) return true;
  if (r.registered < 0) return false;
  return voters * 1000 >= static_cast<long long>(r.quorum_tenths) * r.registered;
}

void decide(const record::ballot& b, int t, const rules& r, outcome (&of)[record::max_candidates]) {
  const record::ballot_totals& s = b.totals;
  int count = b.definition.n[t];
  for (outcome& o : of) o = outcome::not_elected;
  if (!quorum_met(r, s.nvokar)) return;
  bool passing[record::max_candidates] = {};
  int passed = 0;
  for (int k = 0; k < count; ++k)
    if (passes(r, s.nvokar, s.sumyes[t][k], s.sumno[t][k])) {
      passing[k] = true;
      ++passed;
    }
  if (r.seats <= 0 || passed <= r.seats) {
    for (int k = 0; k < count; ++k)
      if (passing[k]) of[k] = outcome::elected;
    return;
  }
  // More pass than there are seats: the ЗА of the last seat decides. Those
  // above it are elected; those at it share what seats are left, a tie
  // unless they fill them exactly.
  auto above = [&](int votes) {
    int n = 0;
    for (int k = 0; k < count; ++k)
      if (passing[k] && s.sumyes[t][k] > votes) ++n;
    return n;
  };
  // The last seat's ЗА: the least of those with fewer than `seats` above them.
  int last_seat = -1;
  for (int k = 0; k < count; ++k)
    if (passing[k] && above(s.sumyes[t][k]) < r.seats && (last_seat < 0 || s.sumyes[t][k] < last_seat))
      last_seat = s.sumyes[t][k];
  int at_last = 0;
  for (int k = 0; k < count; ++k)
    if (passing[k] && s.sumyes[t][k] == last_seat) ++at_last;
  int seats_left = r.seats - above(last_seat);
  for (int k = 0; k < count; ++k) {
    if (!passing[k]) continue;
    int votes = s.sumyes[t][k];
    if (votes > last_seat) of[k] = outcome::elected;
    else if (votes == last_seat) of[k] = at_last <= seats_left ? outcome::elected : outcome::tie;
  }
}

void share_text(long long part, long long whole, char (&text)[share_size]) {
  if (whole <= 0) {
    std::snprintf(text, sizeof text, "-");
    return;
  }
  long long tenths = (part * 2000 + whole) / (2 * whole);
  std::snprintf(text, sizeof text, "%lld,%lld %%", tenths / 10, tenths % 10);
}

}  // namespace protocol
