// /rest/system/cdrs, /rest/domain/D/cdrs and /rest/user/U/cdrs: the call
// records of the system, of a domain, or of a user's domain, counted,
// paged newest first, read by id and deleted.
//
// Records are rows of the disk table "cdr" (one per finished call, row ids
// growing with time) with their legs in "cdre" (extensions) and "cdrt"
// (trunks), joined by the Call-ID.  A row whose "n" is set (a call kept out
// of lists) is never counted or listed.  A record names who transferred
// the call ("referred_by", its "rb"; empty for none).
//
// The query ("&"-separated "name=value" items, names compared exactly, the
// last one winning except "id", which accumulates):
//  - "page" (from 1) and "size" (at most 500) ask for one page, newest
//    first;
//  - "id" (blank-separated ids) asks for those records, in the order given;
//  - "callid" (text in From or To), "user" (an account of the scope's
//    domain that took part), "start" and "end" (days as YYYYMMDD in the
//    domain's time zone) filter;
//  - without "page", "size" and "id" the answer is the bare count.
// A record asked for by id that lies outside the caller's domain prints as
// a missing record (empty texts, "domain" 0, "pcap" false, empty arrays),
// and DELETE passes over it.  DELETE removes the record (its legs stay)
// and its packet capture, and answers the number deleted.
//
// Access: the system administrator, the domain's administrators, and in a
// user scope the user with the permission "viewcdr" or "mancdr" (listing)
// or "mancdr" (deleting).
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

struct http_request;

void rest_cdrs(http_request& connection, int32_t domain, int32_t account, const str& method, const str& body,
               const str& query);
// One record: {"id","call_id"[,"domain"],"from","to","start","connect",
// "end","rating","cmc","pcap","extensions","trunks"}; the two arrays hold
// each distinct leg value once, integers bare.
str cdr_json(int32_t row, bool with_domain);
// The record passes the account (0: any) and text ("": any) filters.
bool cdr_matches(int32_t row, int32_t account, const str& text);
// The listed records of the domain (0: every domain) whose day lies in
// [start, end]; no day filter when both are empty or either is not eight
// characters long (an empty one stands for the scope's first or last day).
void select_cdrs(id_set& out, int32_t domain, const str& start, const str& end);
// A column of a call's leg rows ("u" of "cdre": the extensions, "i" of
// "cdrt": the trunks) as a JSON array: each distinct text once, in order
// of first occurrence, integers bare.
enum class table_id : uint8_t;
str call_leg_values_json(table_id legs, const char* column, const str& call_id);
