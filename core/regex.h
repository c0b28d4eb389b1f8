// The system's small regular-expression engine: dial plans rewrite dialled
// numbers with it, IVR nodes match entered digits, provisioning recognises
// user agents, the SIP sender matches header values.
//
// Syntax: classes [..] and [^..], groups (..), alternatives |, '.', '^'
// (start of text), '$' (end of text), backslash escapes, and the quantifiers
// * + ? {n} {n,} {n,m} after an atom.  The engine works on bytes and finds
// the leftmost match that holds at least one byte.  A quantified atom
// repeats only until the rest of the pattern matches (as often as it can when
// it ends the pattern), the rest of a group's inside going on behind the
// group, and repetitions once decided are never revisited: "a*b" finds
// "aaab" in "aaab", "^9(.*)@.*" takes "12" from "912@host" into its group,
// "(a*)a" never matches.
//
// Bounds: texts longer than regex_max_text bytes and patterns longer than
// regex_max_pattern bytes never match, and a search gives up (no match) after
// a fixed number of matching steps, so hostile texts and patterns cost
// bounded time and stack.  No compiled form is kept between calls.
#pragma once

#include <map>

#include "core/str.h"

constexpr int regex_max_text = 16384;
constexpr int regex_max_pattern = 512;

// The bytes of the leftmost match of the pattern in the text; empty when
// there is none.  With `ignore_case`, ASCII letters match either case.
str regex_apply_flag(const str& text, const str& pattern, bool ignore_case);
// A rewrite rule d pattern d replacement d flags, for any delimiter byte d
// (a dial-plan entry such as !^9(.*)!\1!): the replacement built from the
// leftmost match, \1 to \9 standing for the groups' texts and a backslash
// before any other byte for that byte.  Without a replacement the whole
// rule is the pattern and the result is the matched text.  The flag
// "i" ignores case.  Empty when there is no match.
str regex_apply(const str& text, const str& rule);

// The texts that a rule's replacement refers to by a backslash and a
// letter (the dial plans' \r host, \d domain, \c CO line, \x \y \z account
// parameters).
using replacement_table = std::map<char, str>;
// A rule d pattern d replacement d flags as for regex_apply, with a
// backslash and a byte other than 1 to 9 standing for the table's text for
// that byte (the byte itself when the table has none); an empty replacement
// gives the whole match.  Empty when there is no match.
str regex_apply_with_table(const str& text, const str& rule, const replacement_table& table);
