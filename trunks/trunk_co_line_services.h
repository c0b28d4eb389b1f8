// The CO lines of a trunk as its administration sees them: the list text
// that the settings text exports and the synchronisation that makes the
// trunk's lines match such a list.  Both belong to the billing folder,
// which stands above the trunks; without them a trunk lists no line and a
// synchronisation changes nothing.
//
// A list is blank-separated entries, each an account name, optionally
// followed by ":" and a line type.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_session;

struct trunk_co_line_services {
    // Listed lines stay (with the listed type), unlisted ones go with their
    // accounts, new names become lines whose accounts are created with the
    // session's rights (null: the caller has no web session).
    void (*sync_trunk_colines)(int32_t trunk, const str& list, http_session* session) = nullptr;
    // The trunk's lines in ascending row order as a list.
    str (*trunk_colines_text)(int32_t trunk) = nullptr;
};
trunk_co_line_services& trunk_co_line_services_to_install();

// Through the installed services; nothing (the empty text) without them.
void sync_trunk_colines(int32_t trunk, const str& list, http_session* session);
str trunk_colines_text(int32_t trunk);
