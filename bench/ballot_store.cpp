// The benchmarks' ballot put straight into the store.
#include <cstdio>

#include "ballot.h"
#include "vokar.h"

namespace bench {

void define_ballot(int topics, int candidates) {
  app::nspiska = static_cast<short>(topics);
  // Goes over every slot, not just those asked for, so that a ballot of 1 candidate set after one
  // of 32 keeps no old names: kand[t][1] onward become empty.
  for (int t = 0; t < app::max_topics; ++t) {
    app::n[t] = static_cast<short>(t < topics ? candidates : 0);
    std::snprintf(app::zag_spiska[t], app::title_size, "%s", t < topics ? title_of(t) : "");
    for (int k = 0; k < app::max_candidates; ++k) {
      if (t < topics && k < candidates) name_of(t, k, app::kand[t][k], app::name_size);
      else app::kand[t][k][0] = 0;
    }
  }
}

}  // namespace bench
