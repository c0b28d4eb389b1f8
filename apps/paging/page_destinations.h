// Whom a page calls: the members of a paging group, expanded through
// nested paging, hunt and agent groups, and the registrations of each
// extension that may be paged.
//
// Scale: one lookup per member name and one of the registrations per
// extension; nesting is cut at the given depth, so a group that names
// itself ends there.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Reading the
// registrations drops expired bindings (registered_contacts.h).
#pragma once

#include <cstdint>
#include <map>

#include "accounts/registered_contacts.h"
#include "core/id_set.h"
#include "core/str.h"

// The pageable registrations of each extension that a collection met, as
// they were then.
using page_registrations = std::map<int32_t, id_set>;

// The accounts reached by the blank-separated names of the domain: each
// extension with a pageable registration, each trigger group itself, and
// (while `depth` > 0) the members of paging, hunt and agent groups with
// `depth` - 1.  Other names are logged and skipped.  The registrations of
// every extension met land in `found`.
id_set collect_page_destinations(int32_t domain, const str& names, int32_t depth, page_registrations& found);
// The account's registrations that a page rings: no push tokens, no Teams,
// no browser clients and none already in a call.
registered_contacts pageable_registrations(int32_t account);
// The registrations a page rings for the extension now: those `found` while
// collecting that are still there and have not joined a call since (an
// earlier member's leg takes a phone two members share), so a page asks
// each extension's registrations once; looked up afresh for an extension
// that was not met.
id_set registrations_to_page(int32_t account, const page_registrations& found);
// The calling extension is dropped when the group's playback column is
// "false", else added when it is an extension with a pageable
// registration, as any member: a caller whose phones are all in this very
// call adds no destination, so a group without a reachable member is
// refused rather than answered and hung up.
void apply_playback_rule(id_set& destinations, int32_t group, int32_t caller, page_registrations& found);
