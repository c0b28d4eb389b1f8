// The History-Info entries of a call: the chain of targets the call was
// sent to, each "<URI>;index=N" with N the dotted index of RFC 7044.
//
// The first leg of an incoming call stores the entries its INVITE carried
// completed with one for the Request-URI it arrived at ("legs" "history",
// entries joined by blanks).  Every outgoing trunk attempt of a call object
// starts from its primary leg's stored entries and adds one entry as the
// next branch of the last one, numbered by the call object's counter
// ("cobjs" "history"), so that failovers become sibling branches.
//
// Hazards: control half only, under `ctrl_run_mutex`.  An entry must hold
// no blank (the stored form splits at blanks); printed URIs hold none.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "sip/name_addr.h"
#include "sip/sip_uri.h"

// The entries of a stored text (runs of blanks give no empty entry).
void history_split(const str& text, std::vector<str>& list);
str history_join(const std::vector<str>& list);

// The entry for the URI with number n: index n, or the last entry's index,
// '.', n when the last entry has a non-empty index.
name_addr history_entry(const std::vector<str>& list, const sip_uri& uri, int32_t n);
void history_append(std::vector<str>& list, const sip_uri& uri, int32_t n);

// An incoming call's entries: the Request-URI is added as branch 1 unless
// the last entry already names it (SIP URI comparison).
void history_add_request_uri(std::vector<str>& list, const sip_uri& request_uri);

// The entries of a new outgoing leg of the call object: its primary leg's,
// then the target as the next branch; the call object's counter is raised
// at once.
void history_add_target(int32_t call, const sip_uri& target, std::vector<str>& list);
