// Still to come: returns at once with page 1 shown.
#include "../tty/tty.h"
#include "vokar.h"

namespace app {

void otchet() { pg_page(1); }

}  // namespace app
