// The text screen library: video pages, cell painting, the field editor.
// Positions are (page, row, column); rectangles (page, first row, last row,
// first column, last column); attributes (blink, background, foreground).
//
// The routines keep their old names; what they do:
//   pg_nastr    sets up the table of page bases (nastroika), found from the display
//   pg_page     shows a page
//   pg_poscur   puts the cursor (row 25 hides it)
//   pg_simvl    puts a character (simvol) in a cell
//   pg_atribut  gives a cell an attribute
//   pg_char     the character in a cell
//   pg_string   writes a text from a cell on
//   pg_kvdrta   paints a rectangle (kvadrat) in an attribute
//   pg_kvdrtc   fills a rectangle with a character
//   pg_ramka2   draws a double frame (ramka)
//   pg_chislo   the field editor: a number (chislo) or a text typed into cells
//   pg_int      the number a field holds
//   pg_cell     a cell's character byte in video memory
#pragma once

// The sixteen colours of the PC's text mode, for background and foreground
// alike, and whether the foreground blinks. A file that paints says
// `using namespace colour;`, so that a paint call reads as the screen does.
namespace colour {
constexpr short black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, light_grey = 7;
constexpr short dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11, light_red = 12,
                light_magenta = 13, yellow = 14, white = 15;
constexpr short steady = 0, blink = 1;

// A cell's attribute byte. The parts are added, not or-ed, and wrap in 8 bits.
constexpr unsigned char attribute(short blinking, short bg, short fg) {
  return static_cast<unsigned char>(128 * (blinking & 1) + 16 * bg + fg);
}
}  // namespace colour

// The table of page bases, offsets into video memory, set up on first use.
extern long pg_adr[4];
extern int pg_ready;

long pg_nastr(short page);
void pg_page(short page);
void pg_poscur(short row, short col);

void pg_simvl(short page, short row, short col, short ch);
void pg_atribut(short page, short row, short col, short blink, short bg, short fg);
int pg_char(short page, short row, short col);
void pg_string(short page, short row, short col, const char* text);
void pg_kvdrta(short page, short row1, short row2, short col1, short col2, short blink, short bg,
               short fg);
void pg_kvdrtc(short page, short row1, short row2, short col1, short col2, short ch);
void pg_ramka2(short page, short top, short bottom, short left, short right);

// pg_chislo's field types: what a field takes besides digits and blanks.
constexpr short pg_digits = 0;  // nothing more: any other key ends the field
constexpr short pg_number = 1;  // '.' and 'e' too
constexpr short pg_text = 2;    // every key but Enter, which alone ends the field
// pg_chislo's sign flag: whether a '-' is taken, anywhere past the field's start.
constexpr short pg_no_minus = 0, pg_minus = 1;

// Edits the field from col to col+last; the key that ended it, or 0 for an
// extended key, which is left to be read again.
signed char pg_chislo(short page, short row, short col, short last, short type, short sign);
short pg_int(short page, short row, short col);

// The cell's character byte in video memory, or null when it lies outside.
unsigned char* pg_cell(short page, short row, short col);
