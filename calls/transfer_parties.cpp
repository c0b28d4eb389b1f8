#include "calls/transfer_parties.h"

#include <map>

#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

db_table& tp_cobjs() { return memory_table(table_id::cobjs); }
db_table& tp_legs() { return memory_table(table_id::legs); }

}  // namespace

str own_party(int32_t call, int32_t leg) {
    return tp_cobjs().get(call, str(call_primary_leg(call) == leg ? "from" : "to"));
}

str far_party(int32_t call, int32_t leg) {
    return tp_cobjs().get(call, str(call_primary_leg(call) == leg ? "to" : "from"));
}

str transferor_address(const str& party) {
    if (party.empty()) return str();
    name_addr address(party);
    address.set_tag(str());
    address.clear_parameters();
    return address.format();
}

void close_leg_span(int32_t call, int32_t leg, bool talking) {
    db_table& l = tp_legs();
    if (!l.exists(leg) || l.get(leg, str("connect")).empty()) return;
    // The talk after the move starts where the record ends, read before
    // the record is written (a busy disk may hold that write).
    const str now = format_seconds_ms(now_ms());
    const call_state_services& s = call_state_hooks();
    if (s.call_cdr_snapshot) l.set(leg, str("cdrinfo"), s.call_cdr_snapshot(call), db_write::none);
    // The recording files go on past the move; their rows come with the
    // leg's last record, when their lengths are known.
    const str recordings = l.get(leg, str("reci"));
    l.set(leg, str("reci"), str(), db_write::none);
    if (s.write_leg_cdr) s.write_leg_cdr(call, leg);
    l.set(leg, str("reci"), recordings, db_write::none);
    l.set(leg, str("start"), now, db_write::none);
    l.set(leg, str("connect"), talking ? now : str(), db_write::none);
    for (const char* spent : {"cdrinfo", "cc", "dtmfhist"}) l.set(leg, str(spent), str(), db_write::none);
}

void move_leg(int32_t leg, int32_t call, int32_t to_call) {
    tp_legs().set(leg, str("ref"), str(to_call, 0), db_write::none);
    move_leg_callbacks(call, leg, to_call);
}

int32_t copy_call_for_transfer(int32_t call, const str& from, const str& to, const str& transferred_by,
                               bool talking) {
    db_table& c = tp_cobjs();
    std::map<str, str> row;
    c.get_row(call, row);
    const int32_t copy = c.new_row(false);
    c.set_row(copy, row, false);
    const str now = format_seconds_ms(now_ms());
    c.set(copy, str("from"), from, db_write::none);
    c.set(copy, str("to"), to, db_write::none);
    c.set(copy, str("t0"), now, db_write::none);
    for (const char* stamp : {"t1", "ss", "ds"}) c.set(copy, str(stamp), talking ? now : str(), db_write::none);
    c.set(copy, str("st"), str(talking ? "dt" : ""), db_write::none);
    for (const char* spent : {"dw", "dr", "dt", "dh", "hs", "tr", "missed"}) c.set(copy, str(spent), str(), db_write::none);
    c.set(copy, str("cdrid"), new_call_id(), db_write::none);
    c.set(copy, str("referred_by"), transferor_address(transferred_by), db_write::none);
    c.set(copy, str("leg"), str(), db_write::none);
    return copy;
}

int32_t move_to_transferred_call(int32_t call, int32_t staying_leg, const str& staying, const str& number,
                                 const str& transferred_by) {
    db_table& c = tp_cobjs();
    db_table& l = tp_legs();
    const int32_t domain = c.get(call, str("domain")).to_int();
    str to = c.get(call, str("to"));
    if (!number.empty()) {
        const int32_t target = db_accounts().find_account ? db_accounts().find_account(domain, number) : 0;
        to = make_name_addr(target != 0 ? call_account_display_name(target) : str(), str("sip"), number,
                            call_domain_name(domain));
    }
    const int32_t moved = copy_call_for_transfer(call, staying, to, transferred_by, false);
    for (int leg : l.select(str("ref"), str(call, 0))) {
        if (l.get(leg, str("state")) == "terminated") continue;
        // The target has not answered yet.
        close_leg_span(call, leg, false);
        move_leg(leg, call, moved);
    }
    c.set(moved, str("leg"), str(staying_leg, 0), db_write::none);
    c.set(call, str("leg"), str(), db_write::none);
    c.write_row(moved, true);
    // The call left holds only the transferring leg, already hung up: it
    // ends with it (or at once when that leg is gone).
    hangup_call(call, 486, str("Busy Here"), false);
    // The live call lists show the new parties even when no extension's leg
    // changes afterwards (a target outside).
    if (call_state_hooks().schedule_call_state) call_state_hooks().schedule_call_state(domain);
    return moved;
}
