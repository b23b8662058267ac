// The event log: vokar.log.
#include "record.h"

namespace app {

namespace {
digest_hex head = "";
}

const char* log_head() { return head; }

}  // namespace app
