/*
 * Switches the displayed page, passing the number on cut to 8 bits.
 */
#include "pc.h"
#include "tty.h"

void pg_page(short page) { pc::set_page(static_cast<unsigned char>(page)); }
