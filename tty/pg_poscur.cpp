#include "pc.h"
#include "tty.h"

// Places the cursor of the page on the screen; row 25 hides it.
void pg_poscur(short row, short col) {
  pc::set_cursor(pc::shown_page(), static_cast<unsigned char>(row), static_cast<unsigned char>(col));
}
