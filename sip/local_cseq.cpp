// The table of local CSeq numbers.  Entries are few (one per open dialog of
// our own) and short-lived; an ordered map keyed by text is enough.
#include "sip/local_cseq.h"

#include <limits>
#include <map>

#include "core/log.h"
#include "core/no_destroy.h"
#include "core/random.h"

namespace {

struct cseq_entry {
    int32_t next = 0;         // the number of the next new request
    int32_t last_invite = 0;  // the number of the last INVITE, 0 before the first
};

std::map<str, cseq_entry>& cseq_table() {
    static no_destroy<std::map<str, cseq_entry>> table;
    return table.value;
}

str cseq_key(const str& call_id, const str& tag) { return tag.empty() ? call_id : call_id + " " + tag; }

bool takes_invite_number(const str& method) { return method == "ACK" || method == "CANCEL"; }

}  // namespace

void add_local_cseq(const str& call_id, const str& tag) {
    cseq_table().emplace(cseq_key(call_id, tag), cseq_entry{random_range(0, 32768), 0});
}

void rekey_local_cseq(const str& call_id, const str& old_tag, const str& new_tag) {
    auto& table = cseq_table();
    auto it = table.find(cseq_key(call_id, old_tag));
    if (it == table.end()) return;
    cseq_entry numbers = it->second;
    table.erase(it);
    table[cseq_key(call_id, new_tag)] = numbers;
}

void remove_local_cseq(const str& call_id, const str& tag) { cseq_table().erase(cseq_key(call_id, tag)); }

int32_t next_local_cseq(const str& method, const str& call_id, const str& tag) {
    auto& table = cseq_table();
    auto it = table.find(cseq_key(call_id, tag));
    if (it == table.end()) {
        if (method == "NOTIFY")
            log_message(log_category::sip, 1, "Unregistered subscription %s (tag=%s)", format_arg_str(call_id),
                        format_arg_str(tag));
        return random_range(0, std::numeric_limits<int32_t>::max()) + 1;
    }
    cseq_entry& e = it->second;
    if (takes_invite_number(method)) return e.last_invite;
    int32_t number = e.next++;
    if (method == "INVITE") e.last_invite = number;
    return number;
}

int32_t peek_local_cseq(const str& method, const str& call_id, const str& tag) {
    auto it = cseq_table().find(cseq_key(call_id, tag));
    if (it == cseq_table().end()) return 0;
    return takes_invite_number(method) ? it->second.last_invite : it->second.next;
}
