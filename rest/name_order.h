// The accounts of a list in name order, kept while their names are.
//
// The account lists page by name ("100" < "20" < "3", one account per name:
// the highest id of a name that several share).  Sorting a domain's 1 000
// names takes longer than printing a page of them, and an administrator's
// page after page asks for the same order, so the order of a set of
// accounts is kept with what it was made of: the set itself, the change
// stamps of the "users" and "user_alias" tables and, for each account, the
// row stamps of its "users" row and of its primary alias's row, where its
// name comes from.  A request for the same set finds the order current
// when neither table changed; when one did, it reads the two row stamps of
// each account and reads again only the names of those whose rows changed:
// the order holds while every name is what it was.
//
// Scale: at most `kept_name_orders` sets (a lookup compares them); what
// each takes counts towards the one budget of everything REST keeps
// (rest/kept_cache.h), trimmed when an answer made from it has gone out,
// never while one is made.  A check costs two table stamps, or two row stamps
// per account.  Control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

constexpr int kept_name_orders = 16;

// The accounts of `ids` in name order (the highest id of each name), each
// with its name, borrowed from the kept order: valid until the next call
// or the next trim of what REST keeps.
const std::vector<std::pair<const str*, int32_t>>& accounts_by_name(const id_set& ids);
// Once an answer made from the order last handed out has gone out: what
// REST keeps shrinks to its budget, that order kept (an answer of kept
// pieces trims through its list instead, rest/kept_pieces.h).
void name_order_answered();

// For tests: how many orders were sorted since the start, and forgetting them.
int64_t name_orders_sorted();
void forget_name_orders();
