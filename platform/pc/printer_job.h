// Inside the printer: the job under way, shared by the ways of printing.
#pragma once

#include <cstddef>

#include "pc.h"

namespace pc::printing {

// What becomes of the job; printer_end_job returns it.
extern print_outcome outcome;

// The job failed; detail is the printer's, server's or system's own words
// in UTF-8 (nullptr: none), kept in code page 866.
void fail(print_fault fault, const char* detail = nullptr);
void set_detail(const char* utf8);
// Waits at most ms milliseconds for the operator: true when Esc gives the
// job up. Other keys are dropped.
bool operator_gives_up(int ms);
// The print server has numbered the job: the screen says so.
void job_numbered(int job);

// The library loaded for the first CUPS job, and how long one exchange with
// the server may last before it is given up (a test names a library that
// is not there, or shortens the wait).
extern const char* cups_library;
extern int exchange_limit_ms;

// One CUPS job of the text (code page 866 bytes), sent in UTF-8 to the
// destination name/instance (name nullptr: the default destination).
void print_with_cups(const char* name, const char* instance, const char* text, std::size_t size);

}  // namespace pc::printing
