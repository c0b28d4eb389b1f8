// Actions on the rows a list of the classic pages selected: trunks,
// address-book entries, dial plans, domains, voicemail messages and the
// outbound-call list, and the list actions of the REST domain action.
//
// A selection is a blank-separated list of row ids in one parameter
// ("trunk", "adrbook", "domains", "delete"), or check boxes: parameters
// named by the list's own word, "_" and the row id ("adrbook_4",
// "dialplan_12", "alias_3", "outbound_7"); a parameter of another word
// selects nothing.  Every row must belong to the domain (or the account)
// the request acts for; other rows are skipped silently.
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// The row ids of the check boxes of the list word.
std::vector<int32_t> checked_rows(const std::map<str, str>& params, const char* word);

void enable_selected_trunks(int32_t domain, const std::map<str, str>& params);
void disable_selected_trunks(int32_t domain, const std::map<str, str>& params);
// Marks the entries "white" or "black": "adrbook" when present, else the
// check boxes; entries of the domain, and with `owner` other than 0 only
// that account's own entries.
void set_adrbook_entry_type(const std::map<str, str>& params, int32_t domain, int32_t owner, const str& type);
// The checked dial plans of the domain, with their rules.
void delete_selected_dial_plans(const std::map<str, str>& params, int32_t domain);
// "domains" (whole domains) when present, else the checked domain names.
void delete_selected_domains(const std::map<str, str>& params);
// The account's messages listed in "delete"; its message-waiting state
// once afterwards.
void delete_voicemail_messages(const std::map<str, str>& params, int32_t account);
// The account's checked outbound-list entries, deleted or with their
// status emptied; account 0 logs and changes nothing.
void delete_outbound_entries(const std::map<str, str>& params, int32_t account);
void reset_outbound_entries(const std::map<str, str>& params, int32_t account);
// The REST domain action's list action (type "accounts", "trunks",
// "adrbooks" or "dialplans"; "delete_selected", "enable_selected",
// "disable_selected"); any other does nothing.
void run_list_action(int32_t domain, const str& type, const str& word, const std::map<str, str>& params);
