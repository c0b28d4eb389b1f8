// What the digits that a caller keys into an auto attendant (or a direct
// extension call) mean: the keypad form of names and the search of a
// domain's extensions by it (dial-by-name), and the mailbox prefix that
// call routing and the attendant both recognise.  The decisions that need
// the attendant's settings (dial step, name-dial step, menu keys, actions)
// are members of `attendant_cobj`, in attendant_dialling.cpp.
//
// Scale: a name search visits every enabled extension of the domain once
// per key; the keys come at the pace of a caller's finger.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

// The keypad digits of a text, byte by byte: letters (either case) give the
// digit of their key, '0' and '2'-'9' themselves, every other byte ('1',
// blanks, punctuation, each byte of a multi-byte character) '1'.
str keypad_digits(const str& text);

// The extensions of the domain whose name ("first_name" and "display_name")
// has a word whose keypad digits begin with `digits`, and that may call the
// attendant account and are not hidden from its directory ("nolist"):
// account id to the matching word's keypad digits.
using name_matches = std::map<int32_t, str>;
name_matches find_extensions_by_name(int32_t attendant, int32_t domain, const str& digits);
// The matches' account ids, ascending, separated by single blanks.
str join_account_ids(const name_matches& matches);

// The mailbox that a number dialled with the domain's "mb_prefix" names
// ("<prefix><mailbox>*<selector>"; an empty mailbox is the caller's own),
// 0 when the number has no prefix, the domain uses an external voicemail,
// or the mailbox takes no messages.  `selector` gets the number behind '*'.
int32_t mailbox_prefix_target(int32_t domain, const str& number, int32_t& selector, int32_t own_account);
