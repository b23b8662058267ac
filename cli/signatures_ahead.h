// The Ed25519 checks of many signed count files, run ahead on a few threads
// while the files are taken one after another; each verdict is kept with the
// bytes it was reached over and used only where the parse meets the same.
#pragma once

namespace cli {

// How many threads check ahead: -1 chooses (none for a handful of files).
extern int signature_threads;

// Starts the threads over the paths (files or machines' directories).
void check_signatures_ahead(char* const* paths, int count);
// The path whose file is being taken now: its verdict is the one asked for.
void taking_path(int index);
// Joins the threads; no verdict is asked for after.
void end_signatures_ahead();

}  // namespace cli
