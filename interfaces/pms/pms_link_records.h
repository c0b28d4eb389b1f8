// The "gcpabx" link records: a two-letter type and "|", then for every
// field a two-letter key, the value and "|" (GI|RN101|GFJohn|GNSmith|), each
// record framed as STX, text, ETX without check byte.
//
// The PBX opens the link with LS, answers the PMS's LS with its link
// description (LD, five LR, LA), and turns guest records into the account
// changes of pms_guest_events.h (GI and GC check in or move, GO checks
// out), DND changes (RE) and wake-up times (WR).  No record is
// acknowledged.  Values are used as sent.
//
// Outside input: records are read by key, at most as long as the frame
// (the splitter bounds it); missing fields read as empty.  A wake-up time
// is stored only when TI begins with a valid hour and minute, since the
// setting places calls.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <map>

#include "core/str.h"

struct pms_link;

// The value of the first field whose first two characters are the key;
// empty when there is none.  Runs of "|" give no empty fields, and the
// record type counts as a field with an empty value.
str pms_record_field(const str& record, const char* key);
// The type, "|", then key, value and "|" for every field in key order; the
// empty text for no fields.
str pms_build_record(const str& type, const std::map<str, str>& fields);
// "TYPE|DAyymmdd|TIhhmmss|" with the domain's local time now.
str pms_dated_record(const pms_link& link, const char* type);

// One received record text.
void pms_parse_link_record(pms_link& link, const str& text);
