// Keys of the called parties of an attendant call (screening: accept,
// reject, voicemail, redirect, park, callback; a cell phone accepting while
// connected), the callback list, and "##" from an extension in a call,
// which parks the other party and gives the extension's leg a call of its
// own ("**" the same without the parking).
#include <map>

#include "apps/attendant/attendant_cobj.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/park/orbit_cobj.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_responses.h"
#include "calls/call_user.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

db_table& ck_legs() { return memory_table(table_id::legs); }
db_table& ck_cobjs() { return memory_table(table_id::cobjs); }

void answer_leg(int32_t leg) {
    dialog_state d;
    d.leg = leg;
    d.port = ck_legs().get(leg, str("id"));
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

// Call routing takes an answer that the leg never sent as the leg's own.
void simulate_answer(int32_t leg) {
    call_response response;
    response.port = ck_legs().get(leg, str("id"));
    response.status = 200;
    response.reason = str("Internally Generated");
    response.internal = true;
    handle_primary_call_response(response);
}

// A screening key counts from a phone, or from a cell phone whose user
// must still accept.
bool screening_key_counts(int32_t leg) {
    return ck_legs().get(leg, str("trunk")).empty() || ck_legs().get(leg, str("cell_leg")) == "alerting";
}

// A cell phone whose user accepted the call by key is a confirmed
// cell-phone leg from now on: when the caller hangs up, its user gets the
// cell phone's own menu.  Other keys leave it waiting, so that its user
// can still choose; a desk phone's leg stays unmarked, or it would be
// taken for a cell phone then.
void confirm_cell_phone(int32_t leg) {
    if (ck_legs().get(leg, str("trunk")).empty() || !(ck_legs().get(leg, str("cell_leg")) == "alerting")) return;
    ck_legs().set(leg, str("cell_leg"), str("confirmed"), db_write::notify);
}

}  // namespace

void attendant_cobj::on_callee_dtmf(int32_t other_leg, const str& key_text) {
    if (!ck_legs().exists(other_leg)) return;
    if (key_text.length() != 1) {
        log(0, str("Received unknown DTMF %s", format_arg_str(key_text)));
        return;
    }
    char key = static_cast<char>(key_text.at(0));
    if (state == "ask4" || state == "ringing" || state == "ask3") {
        if (!screening_key_counts(other_leg)) return;
        disconnect_other_legs(call, other_leg, 1487, str("Request Terminated"));
        switch (key) {
            case '1':
                delete_name_recording();
                confirm_cell_phone(other_leg);
                simulate_answer(other_leg);
                return;
            case '2':
                delete_name_recording();
                split_cell_phone_off(other_leg);
                handle_busy();
                return;
            case '3':
                if (!mailbox_enabled(dest)) return;
                delete_name_recording();
                split_cell_phone_off(other_leg);
                send_to_mailbox(str("deflection"), 0);
                return;
            case '4':
                number = str();
                set_state("ring_redirect");
                return;
            case '5': {
                delete_name_recording();
                int32_t extension = ck_legs().get(other_leg, str("ext")).to_int();
                orbit_cobj::create(domain, extension, call, leg, other_leg, extension, true);
                split_cell_phone_off(other_leg);
                return;
            }
            case '6':
                delete_name_recording();
                split_cell_phone_off(other_leg);
                add_caller_to_callback_list();
                return;
            case '0': {
                str target = mailbox_escape_target(domain, dest);
                if (target.empty()) return;
                delete_name_recording();
                redirect(target, str("deflection"));
                return;
            }
            default:
                return;
        }
    }
    if (state == "ring_redirect") {
        answer_leg(other_leg);
        if (key >= '0' && key <= '9') {
            append_key(number, key);
        } else if (key == '#') {
            delete_name_recording();
            split_cell_phone_off(other_leg);
            redirect(number, str("deflection"));
        } else if (key == '*') {
            if (number.empty())
                append_key(number, '*');
            else
                set_state("ask4");
        }
        return;
    }
    if (state == "connected") {
        if (key == '1') {
            candidates = str();
            delete_name_recording();
            confirm_cell_phone(other_leg);
            simulate_answer(other_leg);
        }
        schedule(5, "on_dtmf_timeout");
    }
}

void attendant_cobj::add_caller_to_callback_list() {
    int32_t extension = ck_cobjs().get(call, str("ia")).to_int();
    int32_t row = memory_table(table_id::users).get(extension, str("id")).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    str caller = caller_number();
    str list = extensions.get(row, str("callback"));
    bool listed = false;
    for (int i = 0; !list.field(i, ' ').empty(); ++i) listed = listed || list.field(i, ' ') == caller;
    if (list.empty())
        list = caller;
    else if (!listed)
        list += str(" ") + caller;
    if (row != 0) {
        extensions.set(row, str("callback"), list, db_write::none);
        extensions.write_row(row, true);
    }
    set_state("callback_added");
}

namespace {

// The leg moves into a copy of the call, where the domain's star code for
// a leg on its own ("code_cm") starts, logged by the line (one "%d", the
// call) at the level.
void move_leg_into_copy(int32_t domain, int32_t call, int32_t leg, int level, const char* line) {
    std::map<str, str> row;
    ck_cobjs().get_row(call, row);
    int32_t copy = ck_cobjs().new_row(false);
    ck_cobjs().set_row(copy, row, false);
    ck_legs().set(leg, str("ref"), str(copy, 0), db_write::none);
    ck_cobjs().set(copy, str("leg"), str(leg, 0), db_write::none);
    str code = memory_table(table_id::domains).get(domain, str("code_cm"));
    if (code.empty()) return;
    log_domain_message(log_category::app, level, domain, line, format_arg_int(call));
    set_call_user(copy, ck_legs().get(leg, str("ext")).to_int(), str("starcode"), 0);
    start_star_code(copy, code);
}

}  // namespace

// "##": the other party waits on the extension's orbit, and the extension's
// leg moves into a copy of the call.
void park_by_double_pound(int32_t domain, int32_t call, int32_t leg, int32_t other) {
    int32_t extension = ck_legs().get(leg, str("ext")).to_int();
    orbit_cobj::create(domain, extension, call, other, leg, extension, true);
    move_leg_into_copy(domain, call, leg, 8, "Call %d: Process ##");
}

void process_star_star(int32_t domain, int32_t call, int32_t leg) {
    move_leg_into_copy(domain, call, leg, 7, "Call %d: Process **");
}
