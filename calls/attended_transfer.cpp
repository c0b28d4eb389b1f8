#include "calls/attended_transfer.h"

#include "calls/call_applications.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/call_state.h"
#include "calls/transfer_parties.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

str column(table_id table, int32_t row, const char* name) { return memory_table(table).get(row, str(name)); }
void set_column(table_id table, int32_t row, const char* name, const str& value) {
    memory_table(table).set(row, str(name), value, db_write::none);
}

// Who moves where: the moving party, the second party (0: none), the
// transferring leg to hang up, the call that stays and the one dropped.
struct transfer_plan {
    int32_t moving = 0;
    int32_t second = 0;
    int32_t hangup = 0;
    int32_t kept = 0;
    int32_t dropped = 0;
};

void refuse(const str& port, uint32_t cseq) {
    if (!port.empty()) post_refer_response(port, cseq, 404, str("Not Found"));
}

bool has_answered(int32_t leg) {
    str state = column(table_id::legs, leg, "state");
    return state == "holding" || state == "connected" || state == "onhold";
}

// Both parties answered: they move into a copy of the staying call.  The
// copy is a call of its own from now on: its record names the two parties
// it joins and the user who joined them, and starts, answered, at the
// join, so that none of it books again the time that the records and
// segments of the user's two calls hold; the second party's record of its
// talk with the user closes as the moving party's did.
void join_in_new_call(const transfer_plan& p, const str& moving_address, const str& second_address,
                      const str& transferred_by) {
    str second_port = column(table_id::legs, p.second, "id");
    post_set_mohfile(second_port, str(), str(), 0, -512);
    set_leg_state(p.second, str("connected"));
    close_leg_span(p.kept, p.second, true);
    int32_t joined = copy_call_for_transfer(p.kept, moving_address, second_address, transferred_by, true);
    set_column(table_id::cobjs, joined, "leg", str(p.second, 0));
    set_column(table_id::cobjs, p.kept, "leg", str());
    move_leg(p.second, p.kept, joined);
    move_leg(p.moving, p.kept, joined);
    post_connect_calls(second_port, column(table_id::legs, p.moving, "id"));
    hangup_call(p.kept, 486, str("Busy Here"), false);
}

}  // namespace

void attended_transfer(int32_t call_1, int32_t leg_1, int32_t call_2, int32_t leg_2, const str& port, uint32_t cseq) {
    int32_t domain = column(table_id::legs, leg_1, "domain").to_int();
    int32_t other_1 = leg_1 == 0 ? 0 : first_active_leg(call_1, leg_1);
    int32_t other_2 = leg_2 == 0 ? 0 : first_active_leg(call_2, leg_2);
    if (leg_1 == 0 || leg_2 == 0) {
        log_domain_message(log_category::sip, 4, domain, "Attended transfer requires two legs");
        refuse(port, cseq);
        return;
    }
    if (other_1 == 0 && other_2 == 0) {
        log_domain_message(log_category::sip, 4, domain, "Attended transfer requires at least one party");
        refuse(port, cseq);
        return;
    }
    transfer_plan p;
    if (other_1 == 0)
        p = {other_2, 0, leg_1, call_1, call_2};
    else if (other_2 == 0)
        p = {other_1, 0, leg_2, call_2, call_1};
    else if (column(table_id::legs, leg_1, "state") == "holding")
        p = {other_1, other_2, leg_2, call_2, call_1};
    else if (column(table_id::legs, leg_2, "state") == "holding")
        p = {other_2, other_1, leg_1, call_1, call_2};
    else {
        log_domain_message(log_category::sip, 4, domain,
                           "Attended transfer cannot determine transfer destination 1=%s 2=%s",
                           format_arg_str(column(table_id::legs, leg_1, "state")),
                           format_arg_str(column(table_id::legs, leg_2, "state")));
        refuse(port, cseq);
        return;
    }
    if (!port.empty()) post_refer_response(port, cseq, 202, str("Accepted"));
    const bool joins = p.second != 0 && has_answered(p.second);
    // The parties' addresses for the records, read before the legs move.
    // Each of the user's two calls keeps its own record, with its own
    // parties and times, under its own Call-ID: what each leg talked in it
    // stays booked there.
    const int32_t user_leg_dropped = p.dropped == call_1 ? leg_1 : leg_2;
    const str moving_address = far_party(p.dropped, user_leg_dropped);
    const str second_address = far_party(p.kept, p.hangup);
    const str transferred_by = own_party(p.dropped, user_leg_dropped);
    str moving_port = column(table_id::legs, p.moving, "id");
    post_move_ivr(column(table_id::legs, p.hangup, "id"), moving_port);
    hangup_leg(p.kept, p.hangup, 486, str("Busy Here"));
    // The moving party's talk with the user is over: its record of it, with
    // the parties of the call it leaves.  Its next talk starts now when the
    // party it joins is there (answered, or the call's application), else
    // when that party answers.
    close_leg_span(p.dropped, p.moving, joins || p.second == 0);
    move_leg(p.moving, p.dropped, p.kept);
    if (column(table_id::cobjs, p.kept, "leg").to_int() == p.hangup)
        set_column(table_id::cobjs, p.kept, "leg", str(p.moving, 0));
    str dropped_from = column(table_id::cobjs, p.dropped, "from");
    // A staying call that goes on with the party that moved in names it in
    // its record, with the user who put it through, also when the user had
    // called that party (the dropped call's "from" is then the user's own
    // address).  One whose parties both answered keeps its own: it ends
    // now, and its record is the user's call with the second party.
    if (!joins) {
        set_column(table_id::cobjs, p.kept, "from", moving_address);
        set_column(table_id::cobjs, p.kept, "referred_by", transferor_address(transferred_by));
    }
    hangup_call(p.dropped, 486, str("Busy Here"), false);
    post_dialog_cid(moving_port, column(table_id::cobjs, p.kept, "to"));
    if (p.second != 0) {
        if (joins) join_in_new_call(p, moving_address, second_address, transferred_by);
        str second_port = column(table_id::legs, p.second, "id");
        post_dialog_cid(second_port, dropped_from);
        post_send_reinvite(second_port, dropped_from);
        set_leg_state(p.moving, str("connected"));
        return;
    }
    const call_application_handlers* application = call_application_of(column(table_id::cobjs, p.kept, "type"));
    if (application != nullptr && application->restart_greeting != nullptr) application->restart_greeting(p.kept);
}
