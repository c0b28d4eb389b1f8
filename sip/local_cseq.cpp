// Stand-in for the numbering of requests in the SIP sending code.
#include "sip/local_cseq.h"

#include <map>

#include "core/random.h"

namespace {

std::map<str, int32_t>& cseq_table() {
    static auto* table = new std::map<str, int32_t>;
    return *table;
}

str cseq_key(const str& call_id, const str& tag) { return tag.empty() ? call_id : call_id + " " + tag; }

}  // namespace

void add_local_cseq(const str& call_id, const str& tag) {
    cseq_table().emplace(cseq_key(call_id, tag), random_range(0, 32768));
}

void remove_local_cseq(const str& call_id, const str& tag) { cseq_table().erase(cseq_key(call_id, tag)); }

int32_t peek_local_cseq(const str& call_id, const str& tag) {
    auto it = cseq_table().find(cseq_key(call_id, tag));
    return it == cseq_table().end() ? 0 : it->second;
}
