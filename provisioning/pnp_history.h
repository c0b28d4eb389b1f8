// The recent plug-and-play requests of each extension, in memory only: per
// account the count of all requests and the last 20 (oldest first), each
// with its time, address, request head, file and template, the text sent
// with its secrets masked (or the body a phone sent), its encoding and
// transport.  Entry ids grow across all accounts while the process runs.
// The domain key of an account is always its own domain.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int32_t pnp_history_entry_limit = 20;
constexpr int32_t pnp_history_content_limit = 1048575;

struct pnp_history_entry {
    int64_t time_ms = 0;
    str header;
    str ip;  // raw address bytes
    str filename;
    str template_name;
    str content;  // empty when the text was over the content limit
    str encoding;
    str transport;  // "https", "http" or "tftp"
    int32_t size = 0;
    int32_t id = 0;
};

// Records the request; the entry's id is given here.
void pnp_history_add(int32_t domain, int32_t account, pnp_history_entry entry);
// {"count":N,"history":[{"id":..,"from":..,"header":..,"when":..,...}]}.
str pnp_history_json(int32_t account);
void pnp_history_clear(int32_t account);
// The account's history in the domain; account 0: the domain's whole history.
void pnp_history_drop(int32_t domain, int32_t account);
str pnp_history_content(int32_t account, int32_t id);
str pnp_history_mime_type(int32_t account, int32_t id);
// Forgets every history and restarts the ids, as a restart does; for tests.
void reset_pnp_history_for_test();
