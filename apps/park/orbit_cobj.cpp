// The "orbit" call application: music for the parked party, the park
// reminder and the keys it presses (see the header).
#include "apps/park/orbit_cobj.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/park/park_orbits.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/star_codes.h"
#include "calls/transfer_parties.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/audio_languages.h"

namespace {

db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }

constexpr const char* column_names[] = {"is", "if", "i1", "i3", "i8"};

// The reminder retries while the extension cannot be rung.
constexpr int64_t reminder_retry_ms = 20000;

// A party parked after a talk: that talk ends as a call of its own (the
// call's other legs hang up, as a park does), and the party waits on the
// orbit in a copy of the call between the same two parties, unanswered
// until a retrieval or the reminder's answer, so that its wait is never
// counted as talk.
int32_t waiting_copy(int32_t call, int32_t leg, int32_t user) {
    const str parked = own_party(call, leg), other_party = far_party(call, leg);
    for (int other : legs().select(str("ref"), str(call, 0)))
        if (other != leg) hangup_leg(call, other, 486, str("Busy Here"));
    const int32_t copy =
        move_to_transferred_call(call, leg, parked, str(), user != 0 ? account_name_addr(user) : str());
    cobjs().set(copy, str("to"), other_party, db_write::none);
    return copy;
}

}  // namespace

orbit_cobj::orbit_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    if (leg == 0) leg = cobjs().get(call, str("leg")).to_int();
    port = legs().get(leg, str("id"));
    orbit = cobjs().get(call, str("iu")).to_int();
    domain = account_domain(orbit);
    parker = cobjs().get(call, str("ia")).to_int();
    for (int c = 0; c < column_count; ++c) {
        loaded_[c] = cobjs().get(call, str(column_names[c]));
        working_[c] = loaded_[c];
    }
}

orbit_cobj::~orbit_cobj() {
    if (call == 0 || !cobjs().exists(call)) return;
    bool changed = false;
    for (int c = 0; c < column_count; ++c) {
        if (working_[c] == loaded_[c]) continue;
        cobjs().set(call, str(column_names[c]), working_[c], db_write::none);
        changed = true;
    }
    if (changed) cobjs().write_row(call, true);
}

int32_t orbit_cobj::create(int32_t, int32_t user, int32_t call, int32_t leg, int32_t other_leg, int32_t orbit,
                           bool keep_others) {
    const bool copied = !keep_others && !legs().get(leg, str("connect")).empty();
    if (copied) {
        call = waiting_copy(call, leg, user);
        other_leg = 0;
    }
    cobjs().set(call, str("ia"), str(user, 0), db_write::none);
    cobjs().set(call, str("leg"), str(leg, 0), db_write::none);
    update_call_state_times(call, str());
    set_call_user(call, orbit, str("orbit"), 0);
    {
        orbit_cobj parked(call, leg);
        parked.start(keep_others);
    }
    // The copy is from the parked party.
    if (copied) cobjs().set(call, str("i3"), cobjs().get(call, str("from")), db_write::none);
    if (other_leg != 0) post_clear_rtp_dest(legs().get(other_leg, str("id")));
    post_clear_rtp_dest(legs().get(leg, str("id")));
    return call;
}

int32_t orbit_cobj::orbit_row() const {
    if (!account_is_orbit(orbit)) return 0;
    return memory_table(table_id::users).get(orbit, str("id")).to_int();
}

void orbit_cobj::start(bool keep_others) {
    if (!keep_others) disconnect_other_legs(call, leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(call, false);
    update_call_state_times(call, str("dw"));
    working_[col_i8] = cobjs().get(call, str("type"));
    // A party that talked before (in a dialog, its new span unanswered)
    // only waits here: the answer that follows stamps neither it nor the
    // call as talking.
    const bool waits = legs().get(leg, str("state")) == "connected" && legs().get(leg, str("connect")).empty();
    dialog_state answer;
    answer.leg = leg;
    answer.port = port;
    answer.code = 200;
    answer.reason = str("Ok");
    post_dialog_state(answer);
    set_call_state(call, str("connected"));
    if (waits) {
        legs().set(leg, str("connect"), str(), db_write::none);
        cobjs().set(call, str("t1"), str(), db_write::none);
    }
    play_music();
    arm_reminder();
    note_parked_party();
}

void orbit_cobj::play_music() {
    str source, seek;
    int32_t volume = 100;
    int32_t moh = memory_table(table_id::orbits).get(orbit_row(), str("moh")).to_int();
    if (!moh_row_source(moh, domain, source, seek, volume)) {
        int32_t entry = 0;
        get_domain_moh(domain, source, seek, volume, entry);
    }
    post_set_mohfile(port, source, seek, volume * 65536 / 100, 4);
}

// The orbit's reminder, else the domain's: "false" or empty for none, a
// number of seconds (below 1: 60).  Only an extension is reminded.
void orbit_cobj::arm_reminder() {
    if (!account_is_extension(parker)) return;
    str value = memory_table(table_id::orbits).get(orbit_row(), str("reminder"));
    if (value.empty()) value = memory_table(table_id::domains).get(domain, str("park_reminder"));
    if (value.empty() || value == "false") return;
    int64_t seconds = value.to_int();
    if (seconds < 1) seconds = 60;
    schedule_call_object_callback(call, seconds * 1000, str("park_reminder"), str(), false);
}

// The parked party is the end of the call that is not the parking user.
void orbit_cobj::note_parked_party() {
    bool inbound = legs().get(leg, str("inbound")) == "true";
    const char* named = inbound ? "from" : "to";
    str user = name_addr(cobjs().get(call, str(named))).uri().get_user();
    bool is_parker = parker != 0 && find_account(domain, user) == parker;
    bool take_to = inbound == is_parker;
    working_[col_i3] = cobjs().get(call, str(take_to ? "to" : "from"));
}

bool orbit_cobj::ring_reminder(int32_t extension) {
    if (extension == 0 || !account_is_extension(extension) || !extension_is_idle(extension)) return false;
    log_domain_message(log_category::app, 5, domain, "Call %d: Park reminder", format_arg_int(call));
    int32_t handed = call;
    call = 0;
    set_call_user(handed, 0, str("attendant"), 0);
    set_call_diversion(handed, orbit, str("unconditional"));
    attendant_cobj ringing(handed, 0);
    ringing.start(extension, false, 0);
    return true;
}

void orbit_cobj::on_timeout(const str& name) {
    if (!(name == "park_reminder")) return;
    str destination = memory_table(table_id::orbits).get(orbit_row(), str("destination"));
    int32_t target = parker;
    if (!destination.empty()) {
        target = find_account(domain, destination);
        if (target != 0 && !account_is_extension(target)) {
            int32_t handed = call;
            call = 0;
            dial_number(parker, select_dial_plan(parker), handed, normalize_number(domain, destination));
            return;
        }
    }
    if (ring_reminder(target)) return;
    log_domain_message(log_category::app, 5, domain, "Call %d: Park reminder failed, retry in 20 seconds",
                       format_arg_int(call));
    schedule_call_object_callback(call, reminder_retry_ms, str("park_reminder"), str(orbit, 0), false);
}

void orbit_cobj::on_dtmf(const str& digits) {
    if (digits.length() == 1) {
        working_[col_i1] = working_[col_i1] + digits;
        return;
    }
    log_domain_message(log_category::app, 0, domain, "Call %d: Received unknown DTMF %s", format_arg_int(call),
                       format_arg_str(digits));
}

void install_orbit_application() {
    call_application_handlers& h = call_application_to_install(call_application::orbit);
    // A parked call waits: hang-ups and the end of the music change nothing
    // here (call routing removes the ended leg).
    h.on_hangup = [](int32_t, int32_t, int32_t) {};
    h.on_eof = [](int32_t) {};
    h.on_dtmf = [](int32_t call, int32_t, const str& key) {
        orbit_cobj parked(call, 0);
        parked.on_dtmf(key);
    };
    h.on_timeout = [](int32_t call, int32_t, const str& name, const str&) {
        orbit_cobj parked(call, 0);
        parked.on_timeout(name);
    };
    call_event_services_to_install().park_call = [](int32_t domain, int32_t extension, int32_t except_leg,
                                                    const str& orbit) {
        return park_call(domain, extension, except_leg, orbit) != 0;
    };
    star_code_services_to_install().find_parked_call = find_parked_call;
}
