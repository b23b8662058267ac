// The protocol's own words, shared by its text and its PDF, and the UTF-8
// of the ballot's code page 866 titles and names.
#pragma once

#include <cstddef>

#include "protocol.h"

namespace protocol {

constexpr const char* heading = "ПРОТОКОЛ";
constexpr const char* subheading = "об итогах тайного голосования";
constexpr const char* outcome_words[] = {"ИЗБРАН", "НЕ ИЗБРАН", "РАВЕНСТВО ГОЛОСОВ"};
constexpr const char* mark_words[] = {"ЗА", "ПРОТИВ", "ВОЗДЕР."};
constexpr const char* signer_words[] = {"Председатель комиссии", "Секретарь комиссии", "Член комиссии"};
constexpr const char* name_caption = "(фамилия, инициалы)";
constexpr const char* signature_caption = "(подпись)";

inline const char* word(outcome o) { return outcome_words[static_cast<int>(o)]; }
// The rule as the protocol states it, a sentence without its full stop.
const char* rule_sentence(rule r);
// The seats, the quorum and what they mean, or "" (UTF-8, into text).
void seats_sentence(const rules& r, char* text, std::size_t size);
void quorum_text(const rules& r, char* text, std::size_t size);


}  // namespace protocol
