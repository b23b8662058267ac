// The protocol as an A4 PDF, through cairo and pango, in DejaVu Sans (which
// cairo embeds), every page with its number and the ballot's fingerprint.
//
// The libraries are loaded when a PDF is first asked for: no other run of
// the program, and none before its first screen, maps them. The document is
// laid out twice, first only to count its pages ("Страница 2 из 6").
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "language.h"
#include "protocol.h"
#include "protocol_words.h"

namespace protocol {

// Draws the election protocol as a PDF, calling cairo and pango through pointers looked up at run
// time. write_pdf loads the libraries and runs render twice: the first pass drops the bytes and
// yields the page count, the second prints that count in each foot and hands the bytes to the
// caller's writer. In a pass, one document value carries the drawing context, the fonts and the
// current height y from part to part; a part short of space closes the page with its foot and
// opens the next. The pointers and the last page count are shared by all calls, so calls must not
// overlap between threads.
const char* cairo_library = "libcairo.so.2";
const char* pango_library = "libpango-1.0.so.0";
const char* pangocairo_library = "libpangocairo-1.0.so.0";
const char* gobject_library = "libgobject-2.0.so.0";

namespace {

// ---- The libraries ------------------------------------------------------------------

#define VOKAR_CAIRO_CALLS(X)                                                                                 \
  X(cairo_pdf_surface_create_for_stream) X(cairo_pdf_surface_set_metadata) X(cairo_surface_destroy)          \
  X(cairo_surface_finish) X(cairo_surface_status) X(cairo_create) X(cairo_destroy) X(cairo_status)           \
  X(cairo_show_page) X(cairo_move_to) X(cairo_line_to) X(cairo_stroke) X(cairo_set_line_width)               \
  X(cairo_set_source_rgb) X(cairo_save) X(cairo_restore) X(cairo_translate) X(cairo_rotate)
// A name added to one of these lists gets both its pointer in lib and its lookup in
// libraries_loaded. It belongs in the list of the library whose handle is to be searched for it.
#define VOKAR_PANGO_CALLS(X)                                                                                 \
  X(pango_font_description_from_string) X(pango_font_description_free) X(pango_font_description_get_family)  \
  X(pango_layout_new) X(pango_layout_set_font_description) X(pango_layout_set_text) X(pango_layout_set_width) \
  X(pango_layout_set_wrap) X(pango_layout_set_alignment) X(pango_layout_get_size) X(pango_context_load_font) \
  X(pango_font_describe)
#define VOKAR_PANGOCAIRO_CALLS(X)                                                                            \
  X(pango_cairo_create_context) X(pango_cairo_context_set_resolution) X(pango_cairo_show_layout)
// Pango's layouts, contexts and fonts are GObjects, so their references are given up with this one
// call; font descriptions are not, and have a free function of their own.
#define VOKAR_GOBJECT_CALLS(X) X(g_object_unref)

namespace lib {
// decltype takes only the type of the function from its header and does not use the function
// itself, so the program needs no link to these libraries. The pointers are null until
// libraries_loaded has filled them.
#define VOKAR_POINTER(name) decltype(&::name) name = nullptr;
VOKAR_CAIRO_CALLS(VOKAR_POINTER)
VOKAR_PANGO_CALLS(VOKAR_POINTER)
VOKAR_PANGOCAIRO_CALLS(VOKAR_POINTER)
VOKAR_GOBJECT_CALLS(VOKAR_POINTER)
#undef VOKAR_POINTER
}  // namespace lib

// The names the libraries were loaded by; loaded again should one change.
const char* loaded_names[4] = {};

// Returns the handle, or null with the reason in why. RTLD_NOW resolves every symbol at once, so
// an incomplete library shows up here and not in the middle of a page.
void* open_library(const char* name, char* why, std::size_t size) {
  void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // dlerror may return null and clears its message when read, so it is called once and kept.
    const char* e = ::dlerror();
    std::snprintf(why, size,
                  lang::tr_utf8("the library %s does not load (Debian: libcairo2, libpango-1.0-0, libpangocairo-1.0-0): %s"),
                  name, e != nullptr ? e : "");
  }
  return h;
}

// Must succeed before anything in lib is called. The handles are not closed, because the pointers
// taken from them stay in use after the return.
bool libraries_loaded(char* why, std::size_t size) {
  const char* names[4] = {cairo_library, pango_library, pangocairo_library, gobject_library};
  // This compares the four pointers, not the characters they point to: a library is looked up anew
  // when its name variable is set to another string, not when the same buffer is rewritten.
  if (std::memcmp(names, loaded_names, sizeof names) == 0) return true;
  void* cairo = open_library(cairo_library, why, size);
  if (cairo == nullptr) return false;
  void* pango = open_library(pango_library, why, size);
  if (pango == nullptr) return false;
  void* pangocairo = open_library(pangocairo_library, why, size);
  if (pangocairo == nullptr) return false;
  void* gobject = open_library(gobject_library, why, size);
  if (gobject == nullptr) return false;
  const char* missing = nullptr;
// A generic lambda, because every pointer has a type of its own and the result of dlsym must be
// cast to it. A failed lookup does not stop the others; the first name not found is the one
// reported.
#define VOKAR_LOOK_UP_IN(handle)                                                             \
  [&](auto& pointer, const char* name) {                                                     \
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(::dlsym(handle, name)); \
    if (pointer == nullptr && missing == nullptr) missing = name;                            \
  }
  auto in_cairo = VOKAR_LOOK_UP_IN(cairo);
  auto in_pango = VOKAR_LOOK_UP_IN(pango);
  auto in_pangocairo = VOKAR_LOOK_UP_IN(pangocairo);
  auto in_gobject = VOKAR_LOOK_UP_IN(gobject);
#undef VOKAR_LOOK_UP_IN
#define VOKAR_CAIRO(name) in_cairo(lib::name, #name);
#define VOKAR_PANGO(name) in_pango(lib::name, #name);
#define VOKAR_PANGOCAIRO(name) in_pangocairo(lib::name, #name);
#define VOKAR_GOBJECT(name) in_gobject(lib::name, #name);
  VOKAR_CAIRO_CALLS(VOKAR_CAIRO)
  VOKAR_PANGO_CALLS(VOKAR_PANGO)
  VOKAR_PANGOCAIRO_CALLS(VOKAR_PANGOCAIRO)
  VOKAR_GOBJECT_CALLS(VOKAR_GOBJECT)
#undef VOKAR_CAIRO
#undef VOKAR_PANGO
#undef VOKAR_PANGOCAIRO
#undef VOKAR_GOBJECT
  if (missing != nullptr) {
    std::snprintf(why, size, lang::tr_utf8("the libraries cairo and pango lack %s"), missing);
    return false;
  }
  // Noted only after every name was found, so that a failed attempt is not taken for a finished
  // one and the next call with these names tries again.
  std::memcpy(loaded_names, names, sizeof names);
  return true;
}

// ---- The page -------------------------------------------------------------------------

// A4 in points, and the margins (2 cm left_margin, 1.5 cm right and top; the foot
// below the body).
constexpr double page_width = 595.28, page_height = 841.89;
// The body runs from 42.5 down to 771.89 points. The 70 points under it belong to foot, which
// draws there without touching y.
constexpr double left_margin = 56.7, right_margin = 42.5, top = 42.5, body_bottom = page_height - 70;
// 595.28 - 56.7 - 42.5 = 496.08 points; the column widths of each table below add up to exactly
// this.
constexpr double body_width = page_width - left_margin - right_margin;
// The family render insists on finding. It has to agree with the family in font_names, or the
// check there would refuse a font that is present.
constexpr const char* family = "DejaVu Sans";

// The values index font_names and document::font, so the order here and in font_names must be the
// same. The last one, fonts, is the count that sizes both arrays.
enum font : short {
  title_font, heading_font, body_font, small_font, table_font, table_bold, foot_font, trial_font, fonts
};
constexpr const char* font_names[fonts] = {"DejaVu Sans Bold 16", "DejaVu Sans Bold 11", "DejaVu Sans 10",
                                           "DejaVu Sans 8.5", "DejaVu Sans 8.5", "DejaVu Sans Bold 8.5",
                                           "DejaVu Sans 7.5", "DejaVu Sans Bold 120"};
constexpr const char* trial_band = "ПРОБА: ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ";
constexpr const char* trial_word = "ПРОБА";

// The state of one pass. render creates and releases cr, context and the fonts; e is only
// borrowed. The drawing functions share y: whoever draws in the body moves it past what was drawn.
struct document {
  cairo_t* cr;
  PangoContext* context;
  PangoFontDescription* font[fonts];
  const election* e;
  double y;       // where the next line begins
  int page;       // from 1
  int pages;      // in all, 0 while they are counted
};

enum class align : short { left, centre, right };

// A layout of the text in that font, wrapped to width points.
PangoLayout* layout_of(document& d, const char* text, font f, double width, align a) {
  // The caller owns the layout returned and must give it back with g_object_unref.
  PangoLayout* l = lib::pango_layout_new(d.context);
  lib::pango_layout_set_font_description(l, d.font[f]);
  // Pango measures in units of 1/PANGO_SCALE point, so widths are multiplied here and heights
  // divided when they are read back.
  lib::pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
  // Breaks between words where it can and inside a word where it must, so a long file name without
  // blanks still stays within its column.
  lib::pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  lib::pango_layout_set_alignment(l, a == align::left ? PANGO_ALIGN_LEFT
                                     : a == align::right ? PANGO_ALIGN_RIGHT
                                                         : PANGO_ALIGN_CENTER);
  lib::pango_layout_set_text(l, text, -1);
  return l;
}

// Measures without drawing, for deciding on a page break beforehand. The alignment does not change
// the height, so left serves for all; the font and width must be those later given to draw.
double height_of(document& d, const char* text, font f, double width) {
  PangoLayout* l = layout_of(d, text, f, width, align::left);
  int w = 0, h = 0;
  lib::pango_layout_get_size(l, &w, &h);
  lib::g_object_unref(l);
  return static_cast<double>(h) / PANGO_SCALE;
}

// Draws the text at (x, y); its height.
double draw(document& d, const char* text, font f, double x, double y, double width, align a) {
  PangoLayout* l = layout_of(d, text, f, width, a);
  int w = 0, h = 0;
  lib::pango_layout_get_size(l, &w, &h);
  lib::cairo_move_to(d.cr, x, y);
  lib::pango_cairo_show_layout(d.cr, l);
  lib::g_object_unref(l);
  return static_cast<double>(h) / PANGO_SCALE;
}

// A line across the whole body at height y; width is its thickness. It does not move d.y.
void rule_line(document& d, double y, double width = 0.4) {
  lib::cairo_set_line_width(d.cr, width);
  lib::cairo_move_to(d.cr, left_margin, y);
  lib::cairo_line_to(d.cr, left_margin + body_width, y);
  lib::cairo_stroke(d.cr);
}

// The foot of every page: the ballot's fingerprint, and the page's number.
void foot(document& d) {
  double y = body_bottom + 18;
  rule_line(d, y - 4, 0.3);
  char text[200];
  std::snprintf(text, sizeof text, "Отпечаток бюллетеня %s", d.e->fingerprint_shown);
  draw(d, text, foot_font, left_margin, y, body_width * 0.6, align::left);
  // The total is unknown in the counting pass, so it is left out there. That cannot shift a page
  // break, since the foot takes no room from the body.
  if (d.pages > 0) std::snprintf(text, sizeof text, "Страница %d из %d", d.page, d.pages);
  else std::snprintf(text, sizeof text, "Страница %d", d.page);
  draw(d, text, foot_font, left_margin + body_width * 0.6, y, body_width * 0.4, align::right);
  draw(d, d.e->fingerprint, foot_font, left_margin, y + 11, body_width, align::left);
}

// A trial's page, before anything else is drawn on it: the band in the top
// margin, and the word across the page in light grey, under the text.
void trial_marks(document& d) {
  if (!d.e->trial) return;
  // Save and restore confine the move and the turn to the grey word; without them everything drawn
  // later on the page would be rotated too.
  lib::cairo_save(d.cr);
  lib::cairo_set_source_rgb(d.cr, 0.85, 0.85, 0.85);
  lib::cairo_translate(d.cr, page_width / 2, page_height / 2);
  // Cairo's y axis points down, so a negative angle turns the text upwards. The slope is that of
  // the page's diagonal: atan(841.89 / 595.28) is about 0.955 radians.
  lib::cairo_rotate(d.cr, -0.955);  // from the lower left corner to the upper right
  PangoLayout* l = layout_of(d, trial_word, trial_font, page_height, align::centre);
  int w = 0, h = 0;
  lib::pango_layout_get_size(l, &w, &h);
  // The origin is now the middle of the page. The layout is page_height wide and centred, so
  // starting half its width to the left and half its height up puts the word's centre on the
  // origin.
  lib::cairo_move_to(d.cr, -page_height / 2, -static_cast<double>(h) / PANGO_SCALE / 2);
  lib::pango_cairo_show_layout(d.cr, l);
  lib::g_object_unref(l);
  lib::cairo_restore(d.cr);
  lib::cairo_set_source_rgb(d.cr, 0.75, 0, 0);
  draw(d, trial_band, heading_font, left_margin, 18, body_width, align::centre);
  // Back to black, because the text and lines of the page set no colour themselves.
  lib::cairo_set_source_rgb(d.cr, 0, 0, 0);
}

// The order matters: the foot must be drawn before cairo_show_page ends the page and before the
// number goes up, and the trial marks must come first on the new page so that the text lies over
// them.
void new_page(document& d) {
  foot(d);
  lib::cairo_show_page(d.cr);
  ++d.page;
  d.y = top;
  trial_marks(d);
}

// Room for h points more on this page, else a new page.
void room_for(document& d, double h) {
  // A page with nothing on it yet is not left, so a block taller than the body starts at its top
  // and does not leave an empty page behind.
  if (d.y + h > body_bottom && d.y > top) new_page(d);
}

// Measured first, then drawn, so a paragraph moves to the next page whole and is not split. The
// gap after it is not counted in the room asked for; at the bottom of a page it may run past the
// body.
void paragraph(document& d, const char* text, font f, align a = align::left, double after = 3) {
  double h = height_of(d, text, f, body_width);
  room_for(d, h);
  draw(d, text, f, left_margin, d.y, body_width, a);
  d.y += h + after;
}

// ---- Tables -----------------------------------------------------------------------------

struct column {
  double width;
  align a;
};
constexpr double cell_pad = 2.5;

// The tallest cell sets the height, with padding above and below. The text width is the column's
// less 5 points, the same as in draw_row; were they to differ, a cell could wrap to more lines
// than were measured.
double row_height(document& d, const char* const* cells, const column* cols, int n, font f) {
  double h = 0;
  for (int i = 0; i < n; ++i) {
    double c = height_of(d, cells[i], f, cols[i].width - 2 * cell_pad);
    if (c > h) h = c;
  }
  return h + 2 * cell_pad;
}

// Draws at d.y and moves it to the row's lower line. It does not look for the end of the page: the
// caller must have made room and measured h with the same font and columns.
void draw_row(document& d, const char* const* cells, const column* cols, int n, font f, double h) {
  double x = left_margin;
  for (int i = 0; i < n; ++i) {
    draw(d, cells[i], f, x + cell_pad, d.y + cell_pad, cols[i].width - 2 * cell_pad, cols[i].a);
    x += cols[i].width;
  }
  d.y += h;
  rule_line(d, d.y, 0.3);
}

// A table's row; on a new page the table's head comes first again.
void row(document& d, const char* const* cells, const char* const* head, const column* cols, int n, font f) {
  double h = row_height(d, cells, cols, n, f);
  // Rows are not split: one that does not fit goes to the next page whole, under a repeated head.
  // The height h stays valid there, since the columns are the same.
  if (d.y + h > body_bottom) {
    new_page(d);
    draw_row(d, head, cols, n, table_bold, row_height(d, head, cols, n, table_bold));
  }
  draw_row(d, cells, cols, n, f, h);
}

// after_room is space wanted below the head besides its own height, so that the head does not
// stand at the foot of a page with no space for a short first row.
void table_head(document& d, const char* const* head, const column* cols, int n, double after_room) {
  double h = row_height(d, head, cols, n, table_bold);
  room_for(d, h + after_room);
  rule_line(d, d.y, 0.6);
  draw_row(d, head, cols, n, table_bold, h);
}

// ---- The parts ----------------------------------------------------------------------------

void head(document& d) {
  const election& e = *d.e;
  paragraph(d, heading, title_font, align::centre, 2);
  paragraph(d, subheading, body_font, align::centre, 6);
  if (e.title != nullptr && e.title[0] != 0) paragraph(d, e.title, heading_font, align::centre, 10);
  char text[300];
  std::snprintf(text, sizeof text, "Бюллетень: отпечаток %s", e.fingerprint_shown);
  paragraph(d, text, body_font, align::left, 1);
  std::snprintf(text, sizeof text, "полностью: %s", e.fingerprint);
  paragraph(d, text, small_font);
  std::snprintf(text, sizeof text, "Протокол составлен: %s", e.made);
  paragraph(d, text, body_font, align::left, 10);
}

// Widths in points, one for each entry of machine_head and in the same order. A change to one must
// be made up in another to keep the sum at 496.08.
constexpr column machine_columns[] = {{18, align::right}, {122, align::left}, {86, align::left}, {52, align::right},
                                      {72, align::left},  {72, align::left},  {74.08, align::left}};
constexpr const char* machine_head[] = {"№", "Файл итогов", "Ключ машины", "Голосо­вали", "Первый бюллетень",
                                        "Последний бюллетень", "Состояние"};

void machines(document& d) {
  const election& e = *d.e;
  char text[120];
  std::snprintf(text, sizeof text, "Машины для голосования: %d", e.machine_count);
  paragraph(d, text, heading_font, align::left, 4);
  table_head(d, machine_head, machine_columns, 7, 20);
  for (int i = 0; i < e.machine_count; ++i) {
    const machine_row& m = e.machines[i];
    char number[16], voters[24], state[300];
    std::snprintf(number, sizeof number, "%d", i + 1);
    std::snprintf(voters, sizeof voters, "%d", m.voters);
    // The note on the log shares the cell with the state, after a semicolon; with no note both
    // added parts are empty and the state stands alone.
    std::snprintf(state, sizeof state, "%s%s%s", m.state, m.log_note != nullptr ? "; " : "",
                  m.log_note != nullptr ? m.log_note : "");
    // Empty strings mean absent values, and each gets words in its place so that the printed cell
    // is not blank.
    const char* cells[] = {number, m.file, m.key_shown[0] != 0 ? m.key_shown : "без подписи", voters,
                           m.first_cast[0] != 0 ? m.first_cast : "нет", m.last_cast[0] != 0 ? m.last_cast : "нет",
                           state};
    row(d, cells, machine_head, machine_columns, 7, table_font);
  }
  d.y += 12;
}

constexpr column turnout_columns[] = {{230, align::left}, {80, align::right}, {70, align::right}, {116.08, align::left}};

void turnout(document& d) {
  const election& e = *d.e;
  const rules& r = e.counted_by;
  long long voted = e.ballot->totals.nvokar;
  paragraph(d, "Явка", heading_font, align::left, 4);
  // The rows below are drawn with draw_row, which breaks no page, so the space for them is asked
  // for once, before the first line.
  room_for(d, 60);
  // The share stays empty when the number entitled is not given; with 0 entitled, share_text
  // writes "-".
  char registered[24], voters[24], share[share_size] = "";
  if (r.registered >= 0) {
    std::snprintf(registered, sizeof registered, "%lld", r.registered);
    share_text(voted, r.registered, share);
  } else std::snprintf(registered, sizeof registered, "не указано");
  std::snprintf(voters, sizeof voters, "%lld", voted);
  const char* entitled[] = {"Имеют право голоса", registered, "", ""};
  const char* voted_row[] = {"Приняли участие в голосовании", voters, share, ""};
  rule_line(d, d.y, 0.3);
  draw_row(d, entitled, turnout_columns, 4, body_font, row_height(d, entitled, turnout_columns, 4, body_font));
  draw_row(d, voted_row, turnout_columns, 4, body_font, row_height(d, voted_row, turnout_columns, 4, body_font));
  if (r.quorum_tenths >= 0) {
    char q[40], label[80];
    quorum_text(r, q, sizeof q);
    std::snprintf(label, sizeof label, "Кворум (%s)", q);
    // The same test that decide makes, so this row and the outcomes agree. With 41 entitled and a
    // quorum of 500 tenths, 20 voters give 20000 against 20500 and fail, while 21 give 21000 and
    // pass. A quorum without the number entitled is not met.
    bool met = quorum_met(r, voted);
    const char* quorum_row[] = {label, met ? "есть" : "нет", "", met ? "" : "голосование не состоялось, никто не избран"};
    draw_row(d, quorum_row, turnout_columns, 4, body_font, row_height(d, quorum_row, turnout_columns, 4, body_font));
  }
  d.y += 10;
  char text[800];
  std::snprintf(text, sizeof text, "Правило: %s.", rule_sentence(r.by));
  paragraph(d, text, body_font);
  seats_sentence(r, text, sizeof text);
  paragraph(d, text, body_font, align::left, 10);
}

constexpr column candidate_columns[] = {{20, align::right}, {120, align::left}, {40, align::right},
                                        {42, align::right}, {52, align::right}, {42, align::right},
                                        {56, align::right}, {42, align::right}, {82.08, align::left}};
constexpr const char* candidate_head[] = {"№", "Кандидат", "ЗА", "%", "ПРОТИВ", "%", "ВОЗДЕР.", "%", "  Итог"};

void topic(document& d, int t) {
  const record::ballot& b = *d.e->ballot;
  if (d.y > top) new_page(d);  // every topic from the top of a page
  // A code page 866 character takes at most 3 bytes in UTF-8, hence three times the field's size;
  // the 40 more are for the word and number put before the title.
  char title[record::title_size * 3], text[record::title_size * 3 + 40];
  utf8_of_866(b.definition.zag_spiska[t], title, sizeof title);
  std::snprintf(text, sizeof text, "Тема %d. %s", t + 1, title);
  paragraph(d, text, heading_font, align::left, 6);
  outcome of[record::max_candidates];
  // The outcomes of a topic depend on all its candidates together, because of the seats, so they
  // are settled before the first row is drawn.
  decide(b, t, d.e->counted_by, of);
  table_head(d, candidate_head, candidate_columns, 9, 20);
  for (int k = 0; k < b.definition.n[t]; ++k) {
    char number[8], name[record::name_size * 3], marks[3][24], shares[3][share_size];
    std::snprintf(number, sizeof number, "%d", k + 1);
    utf8_of_866(b.definition.kand[t][k], name, sizeof name);
    int v[3] = {b.totals.sumyes[t][k], b.totals.sumno[t][k], b.totals.sumvozd[t][k]};
    for (int m = 0; m < 3; ++m) {
      std::snprintf(marks[m], sizeof marks[m], "%d", v[m]);
      // Each share is of all who voted, not of the marks given to this candidate. With 7 voters, 3
      // marks give (3 * 2000 + 7) / 14 = 429 tenths, shown as "42,9 %".
      share_text(v[m], b.totals.nvokar, shares[m]);
    }
    char said[40];
    std::snprintf(said, sizeof said, "  %s", word(of[k]));  // apart from the share before it
    const char* cells[] = {number, name, marks[0], shares[0], marks[1], shares[1], marks[2], shares[2], said};
    row(d, cells, candidate_head, candidate_columns, 9, table_font);
  }
  d.y += 12;
}

// The height reserved for one signer: the line to sign on lies 32 points down, its captions begin
// at 34, and the rest is space before the next signer.
constexpr double signature_height = 52;

void signature(document& d, const char* who) {
  room_for(d, signature_height);
  double y = d.y;
  draw(d, who, body_font, left_margin, y, body_width, align::left);
  double line_y = y + 32;
  // Two lines in one stroke: 250 points for the name, a gap of 40, and the remaining 206.08 for
  // the signature. The second move_to begins a new line without joining it to the first.
  lib::cairo_set_line_width(d.cr, 0.5);
  lib::cairo_move_to(d.cr, left_margin, line_y);
  lib::cairo_line_to(d.cr, left_margin + 250, line_y);
  lib::cairo_move_to(d.cr, left_margin + 290, line_y);
  lib::cairo_line_to(d.cr, left_margin + body_width, line_y);
  lib::cairo_stroke(d.cr);
  draw(d, name_caption, foot_font, left_margin, line_y + 2, 250, align::left);
  draw(d, signature_caption, foot_font, left_margin + 290, line_y + 2, body_width - 290, align::left);
  d.y += signature_height;
}

// The commission signs on one page where its lines fit on one; else the
// heading goes with the chair's and the secretary's lines.
void signatures(document& d) {
  // The body holds 729.39 points. Eleven signers beside the chair and the secretary need 20 + 13 *
  // 52 = 696 and stay together; twelve need 748, so only 124 points are asked for and the later
  // signatures break pages as they come.
  double all = 20 + (2 + d.e->signers) * signature_height;
  room_for(d, all <= body_bottom - top ? all : 20 + 2 * signature_height);
  paragraph(d, "Подписи", heading_font, align::left, 8);
  signature(d, signer_words[0]);
  signature(d, signer_words[1]);
  for (int i = 0; i < d.e->signers; ++i) signature(d, signer_words[2]);
}

// The first page has no new_page before it and the last has none after it, so the marks at the
// start and the foot and cairo_show_page at the end are done here. At the end d.page is the number
// of pages.
void lay_out(document& d) {
  d.y = top;
  d.page = 1;
  trial_marks(d);
  head(d);
  machines(d);
  turnout(d);
  for (int t = 0; t < d.e->ballot->definition.nspiska; ++t) topic(d, t);
  signatures(d);
  foot(d);
  lib::cairo_show_page(d.cr);
}

// ---- The document ------------------------------------------------------------------------

struct sink {
  pdf_writer write;
  void* context;
  bool failed;
};

// Cairo calls this with each piece of the document. The error returned puts the surface into an
// error state; the flag tells render that the writer was the cause and not cairo.
cairo_status_t to_sink(void* closure, const unsigned char* data, unsigned int length) {
  auto* s = static_cast<sink*>(closure);
  if (s->write == nullptr) return CAIRO_STATUS_SUCCESS;  // only counting the pages
  if (!s->write(s->context, data, length)) {
    s->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Set by the second pass alone: its page count, or 0 if that pass failed. A call that ends earlier
// leaves the former value.
int last_pages = 0;

// One pass: the pages it took, or 0 with why.
int render(const election& e, int pages, sink& out, char* why, std::size_t why_size) {
  // Cairo keeps the address of out until the surface is finished, so the sink must outlive it;
  // here it belongs to write_pdf.
  cairo_surface_t* surface = lib::cairo_pdf_surface_create_for_stream(to_sink, &out, page_width, page_height);
  lib::cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Протокол об итогах тайного голосования");
  lib::cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "vokar");
  cairo_t* cr = lib::cairo_create(surface);
  document d{};
  d.cr = cr;
  d.e = &e;
  d.pages = pages;
  d.context = lib::pango_cairo_create_context(cr);
  lib::pango_cairo_context_set_resolution(d.context, 72);  // sizes in points, as the page is measured
  for (int f = 0; f < fonts; ++f) d.font[f] = lib::pango_font_description_from_string(font_names[f]);
  bool font_there = false;
  // Loading succeeds even when the family is missing, since another font is then substituted. So
  // the font found is asked for its own family and compared, ignoring case.
  if (PangoFont* font = lib::pango_context_load_font(d.context, d.font[body_font])) {
    PangoFontDescription* found = lib::pango_font_describe(font);
    const char* name = lib::pango_font_description_get_family(found);
    font_there = name != nullptr && strcasecmp(name, family) == 0;
    lib::pango_font_description_free(found);
    lib::g_object_unref(font);
  }
  // Stays 0 without the font, so that this case goes through the same release of resources below
  // and returns 0 with its reason already in why.
  int made = 0;
  if (!font_there) std::snprintf(why, why_size, lang::tr_utf8("no font %s (Debian: fonts-dejavu-core)"), family);
  else {
    lib::cairo_set_source_rgb(cr, 0, 0, 0);
    lay_out(d);
    made = d.page;
  }
  for (int f = 0; f < fonts; ++f) lib::pango_font_description_free(d.font[f]);
  lib::g_object_unref(d.context);
  lib::cairo_destroy(cr);
  // Finishing writes out what cairo still holds, so a write can fail as late as this. The status
  // is therefore read after it, and before the surface is destroyed.
  lib::cairo_surface_finish(surface);
  cairo_status_t status = lib::cairo_surface_status(surface);
  lib::cairo_surface_destroy(surface);
  if (made == 0) return 0;
  if (out.failed || status != CAIRO_STATUS_SUCCESS) {
    std::snprintf(why, why_size, "%s", out.failed ? lang::tr_utf8("the PDF is not written") : lang::tr_utf8("the PDF is not written: a cairo error"));
    return 0;
  }
  return made;
}

}  // namespace

// True only when the whole document went through write. Bytes are passed on as cairo produces
// them, so after a false return the writer may already have received part of a document.
bool write_pdf(const election& e, pdf_writer write, void* context, char* why, std::size_t why_size) {
  if (!libraries_loaded(why, why_size)) return false;
  // A null writer makes to_sink accept and drop everything, so this pass lays out the real pages
  // at no cost in output and finds a missing font before the caller's writer gets a byte.
  sink counting{nullptr, nullptr, false};
  int pages = render(e, 0, counting, why, why_size);
  if (pages == 0) return false;
  sink out{write, context, false};
  last_pages = render(e, pages, out, why, why_size);
  // Both passes must agree, or the total printed in the feet would be wrong. A failed second pass
  // gives 0, which cannot equal pages, at least 1 here.
  return last_pages == pages;
}

int pdf_pages() { return last_pages; }

}  // namespace protocol
