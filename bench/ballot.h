// A ballot for the benchmarks: topics of distinct titles and candidates of
// distinct names, put straight into the store or written as vokar.dat.
#pragma once

#include <string>

namespace bench {

// Fills the ballot store: `topics` topics of `candidates` candidates each.
void define_ballot(int topics, int candidates);
// The same ballot as the bytes of a vokar.dat file.
std::string ballot_file(int topics, int candidates);
// Its candidates' names and its topics' titles, in code page 866.
void name_of(int topic, int k, char* out, int size);
const char* title_of(int topic);

// Removes the program's files (every vokar.* entry: the count, the ended
// counts, the lock, the report, the definition) from the directory dir.
void remove_program_files(const char* dir);

}  // namespace bench
