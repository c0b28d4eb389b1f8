// The caller application's handle: creation, loading and storing its
// working columns, the starters and the first ring (see the header).
#include "apps/system_calls/caller_cobj.h"

#include <climits>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/registered_contacts.h"
#include "apps/ring_melodies.h"
#include "calls/call_account_services.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/caller_authorisation.h"
#include "calls/caller_identification.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/outgoing_legs.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "media/ringtone_header.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"
#include "trunks/external_call.h"

namespace {

// "is", "i1" ... "i6" in the order of `caller_cobj`'s fields.
constexpr const char* cc_columns[7] = {"is", "i1", "i2", "i3", "i4", "i5", "i6"};

db_table& cc_cobjs() { return memory_table(table_id::cobjs); }
db_table& cc_legs() { return memory_table(table_id::legs); }

// Only one cell phone is tried: the first of the account's rows whose "out"
// is not "false".  True when its external call started.
bool cc_ring_cell_phone(int32_t call, int32_t leg, int32_t account) {
    // A row whose external call is not routed ends the search with false, and later rows are not
    // tried. An account without a usable row falls through to the last return.
    db_table& cells = memory_table(table_id::cells);
    for (int32_t row : cells.select(str("user"), str(account, 0))) {
        if (cells.get(row, str("out")) == "false") continue;
        external_call_request request;
        request.call = call;
        request.calling_leg = leg;
        request.account = account;
        request.dialled = cells.get(row, str("number"));
        // The lowest possible preference puts no lower bound on where the route search begins. A
        // retry after a refusal passes the failed leg's "prio" here instead.
        request.start_preference = INT32_MIN;
        request.alerting = true;
        int32_t cell_leg = 0;
        if (start_external_call(request, cell_leg).kind != dial_outcome_kind::routed) return false;
        // The account is noted on the new leg, because later steps such as the missed wake-up
        // report find the extension through the leg's "ext".
        cc_legs().set(cell_leg, str("ext"), str(account, 0), db_write::notify);
        usage_count_extension_calls(account);
        update_call_state_times(call, str("dr"));
        return true;
    }
    return false;
}

}  // namespace

// The row gets no kind here: "is" stays empty until a starter runs on a handle for the returned
// id. "i1" must be filled already, since that handle reads its placing account from it. Nothing
// rings yet.
int32_t caller_cobj::create(int32_t account, const str& from, const str& to, const str& call_id) {
    db_table& cobjs = cc_cobjs();
    int32_t call = cobjs.new_row(false);
    int32_t domain = account_domain(account);
    cobjs.set(call, str("id"), call_id, db_write::none);
    cobjs.set(call, str("i1"), str(account, 0), db_write::none);
    cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
    cobjs.set(
        call, str("lang"),
        account_is_extension(account) ? get_account_audio_language(account, domain) : get_domain_audio_language(domain),
        db_write::none);
    cobjs.set(call, str("ofrom"), from, db_write::none);
    cobjs.set(call, str("from"), from, db_write::none);
    cobjs.set(call, str("oto"), to, db_write::none);
    cobjs.set(call, str("to"), to, db_write::notify);
    set_call_user(call, 0, str("caller"), 0);
    set_call_state(call, str("idle"));
    return call;
}

// `loaded_` keeps the seven columns as raw text, so that the destructor can tell what the event
// changed. The port is read after the leg is settled, as it is the "id" of that leg's row.
caller_cobj::caller_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    db_table& cobjs = cc_cobjs();
    if (leg == 0) leg = cobjs.get(call, str("leg")).to_int();
    port = cc_legs().get(leg, str("id"));
    for (int i = 0; i < 7; ++i) loaded_[i] = cobjs.get(call, str(cc_columns[i]));
    kind = loaded_[0];
    account = loaded_[1].to_int();
    answer_timeout = loaded_[2].to_int();
    second_party = loaded_[3];
    first_party = loaded_[4];
    ref_id = loaded_[5].to_int();
    caller_id = loaded_[6];
}

// Runs at the end of the event and compares the fields with the text loaded at its start. A handle
// whose `call` is 0 writes nothing, nor does one whose row went away during the event.
caller_cobj::~caller_cobj() {
    db_table& cobjs = cc_cobjs();
    if (call == 0 || !cobjs.exists(call)) return;
    // The order must match `cc_columns`, because both arrays are walked with one index. A field
    // put in another place would be stored in the wrong column.
    const str now[7] = {kind,           str(account, 0), str(answer_timeout, 0), second_party, first_party,
                        str(ref_id, 0), caller_id};
    bool changed = false;
    for (int i = 0; i < 7; ++i) {
        // Numbers loaded from an empty column read 0; an unchanged 0 stays empty.
        bool number = i == 1 || i == 2 || i == 5;
        // An empty "i2" loads as 0 and would be written as "0"; both read as 0, so the column is
        // left alone. A time-out changed from 30 to 0 differs as a number and is written.
        if (now[i] == loaded_[i] || (number && loaded_[i].to_int() == now[i].to_int())) continue;
        cobjs.set(call, str(cc_columns[i]), now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(call, true);
}

int32_t caller_cobj::domain_id() const { return cc_cobjs().get(call, str("domain")).to_int(); }

// The id is copied and `call` cleared before the hang-up, so the destructor leaves the ended
// call's row alone. The cleared `call` is also how `start_c2d` and `start_c2d2` learn that placing
// failed.
void caller_cobj::hangup_busy() {
    int32_t ended = call;
    call = 0;
    hangup_call(ended, 486, str("Busy Here"), false);
}

// `kind` has to be set before `place_call`, which reads it to choose the fax route, the direction
// shown on the phone and the marking of the legs.
void caller_cobj::store_and_place(const str& kind_word, bool intercom, int32_t dial_plan) {
    kind = kind_word;
    if (place_call(intercom, dial_plan)) return;
    hangup_busy();
}

// An empty `caller_id` makes `apply_caller_id` leave the call's "from" as it is. The starters
// without a number to present clear the field for that reason.
void caller_cobj::start_camp(const str& party, int32_t timeout) {
    first_party = party;
    answer_timeout = timeout;
    caller_id = str();
    store_and_place(str("camp"), false);
}

void caller_cobj::start_mwi(const str& cell_number, int32_t timeout) {
    first_party = cell_number;
    answer_timeout = timeout;
    caller_id = str();
    store_and_place(str("mwi"), false);
}

bool caller_cobj::start_c2d(const str& destination, const str& own_name, const str& present, int32_t timeout) {
    second_party = destination;
    first_party = own_name;
    caller_id = present;
    answer_timeout = timeout;
    // The domain is read before placing: a failure sets `call` to 0, and `domain_id` looks the
    // domain up through `call`, so it could not be found afterwards for the log line.
    int32_t domain = domain_id();
    store_and_place(str("c2d"), false);
    if (call != 0) return true;
    log_domain_message(log_category::app, 5, domain, "Click to dial: Initiate new call from %s to %s failed",
                       format_arg_str(own_name), format_arg_str(destination));
    return false;
}

// Differs from `start_c2d` in two ways: the first phone rings with the intercom melody, and on
// answer the second party is dialled at once, without a prompt or a key.
bool caller_cobj::start_c2d2(const str& destination, const str& own_name, const str& present, int32_t timeout) {
    second_party = destination;
    first_party = own_name;
    caller_id = present;
    answer_timeout = timeout;
    int32_t domain = domain_id();
    store_and_place(str("c2d2"), true);
    if (call != 0) return true;
    log_domain_message(log_category::app, 5, domain,
                       "Click to dial: Creating new call for user %s from %s to %s failed",
                       format_arg_str(account_name(account)), format_arg_str(own_name), format_arg_str(destination));
    return false;
}

void caller_cobj::start_wakeup(const str& first, const str& second, int32_t timeout) {
    first_party = first;
    second_party = second;
    answer_timeout = timeout;
    caller_id = str();
    store_and_place(str("wakeup"), false);
}

// `payer` is kept in "i5" until the call is answered; for "cb", `hand_to_extcall` then makes that
// account the call's user.
void caller_cobj::start_callback(const char* kind_word, const str& number, const str& text, int32_t payer,
                                 int32_t timeout) {
    first_party = number;
    second_party = text;
    ref_id = payer;
    answer_timeout = timeout;
    caller_id = str();
    store_and_place(str(kind_word), false);
}

void caller_cobj::start_cb(const str& number, const str& text, int32_t payer, int32_t timeout) {
    start_callback("cb", number, text, payer, timeout);
}

void caller_cobj::start_ccb(const str& number, const str& text, int32_t payer, int32_t timeout) {
    start_callback("ccb", number, text, payer, timeout);
}

// A `schedule` of 0 is kept as it is; `join_conference` then takes the placing account itself as
// the room.
void caller_cobj::start_conference_join(const str& number, const str& moderator, int32_t schedule, int32_t timeout) {
    first_party = number;
    second_party = moderator;
    ref_id = schedule;
    answer_timeout = timeout;
    caller_id = str();
    store_and_place(str("conf"), false);
}

// The row id travels in "i5" and is used for either result: the queue gets it on answer, and
// `outbound_attempt_failed` gets it when the last leg is refused.
void caller_cobj::start_acd_call(const str& number, const str& group_name, int32_t row, int32_t timeout,
                                 int32_t dial_plan) {
    first_party = number;
    second_party = group_name;
    ref_id = row;
    answer_timeout = timeout;
    caller_id = str();
    store_and_place(str("acd"), false, dial_plan);
}

// There are two ways out. A first party that is no extension of the domain, or a fax number,
// leaves as an external or loopback call; an extension is rung on its own contacts. False means
// that the caller must end the call, as `store_and_place` does.
bool caller_cobj::place_call(bool intercom, int32_t dial_plan) {
    int32_t domain = account_domain(account);
    int32_t target = find_account(domain, first_party);
    // A plan given by the caller wins; 0 stands for none and takes the placing account's own.
    int32_t plan = dial_plan != 0 ? dial_plan : select_dial_plan(account);
    db_table& cobjs = cc_cobjs();
    cobjs.set(call, str("dialplan"), str(plan, 0), db_write::notify);
    // A fax to an extension's fax number is for its mailbox's fax
    // reception, not for its phones.  The fax engine and the reception each
    // need a call port, so the call goes back into the system over the
    // loopback and reaches the reception as a dialled call does.
    const bool to_fax_reception = kind == "fax" && account_is_extension(target) &&
                                  is_fax_number_of(domain, target, normalize_number(domain, first_party));
    if (target == 0 || !account_is_extension(target) || to_fax_reception) {
        external_call_request request;
        request.call = call;
        request.calling_leg = leg;
        request.account = account;
        request.dialled = first_party;
        request.start_preference = INT32_MIN;
        int32_t new_leg = 0;
        const dial_outcome outcome =
            to_fax_reception ? start_loopback_call(request, new_leg) : start_external_call(request, new_leg);
        if (outcome.kind != dial_outcome_kind::routed) return false;
        update_call_state_times(call, str("dr"));
        call_schedule_dialog_state(account);
        return true;
    }
    str cell = account_is_extension(account) ? get_account_setting(account, str("cell_c2d")) : str();
    registered_contacts contacts = get_registered_contacts(target);
    // An extension without any registered contact can still be called if the placing account's
    // "cell_c2d" is "true", because a cell phone is rung further down.
    if (contacts.count() == 0 && cell != "true") return false;
    offer_check check;
    check.call_waiting = true;
    check.external = true;
    if (!extension_can_take_call(target, check)) return false;
    mark_call_private(call, target);
    // The names found in the address book and the later swap touch local copies. The row's "from"
    // and "to" keep the call's own direction, which `apply_caller_id` relies on when the second
    // party is dialled.
    name_addr from = set_caller_name_from_address_book(domain, target, name_addr(cobjs.get(call, str("from"))));
    name_addr to = set_caller_name_from_address_book(domain, target, name_addr(cobjs.get(call, str("to"))));
    // The rung phone shows the other party as the caller; only the camp-on
    // callback rings with the call's own direction.
    if (kind != "camp") std::swap(from, to);
    // The ringtone service is optional: if none is installed, an intercom call gets an empty
    // melody.
    const auto intercom_ringtone = ringtone_services_to_install().intercom_ringtone;
    str melody = intercom ? (intercom_ringtone ? intercom_ringtone() : str()) : ring_melody_internal();
    cobjs.set(call, str("melody"), melody, db_write::notify);
    id_set created = create_call_legs({contacts.contacts, contacts.teams_accounts, contacts.push_tokens}, call, leg,
                                      from.to_string(), to.to_string(), target, false, false);
    if (kind == "c2d" || kind == "c2d2")
        for (int32_t l : created) cc_legs().set(l, str("inbound"), str("true"), db_write::notify);
    // The cell phone branch sets the "dr" time itself, so it returns before the update below.
    if (cell == "true") return cc_ring_cell_phone(call, leg, account);
    update_call_state_times(call, str("dr"));
    return true;
}

// Replaces the user part alone, so the display name and the host of "from" stay. The number is
// first brought into global form for the account's domain.
void caller_cobj::apply_caller_id() {
    if (caller_id.empty()) return;
    db_table& cobjs = cc_cobjs();
    name_addr from(cobjs.get(call, str("from")));
    // `uri` is a copy, so the change takes effect once it is put back with `set_uri`.
    sip_uri uri = from.uri();
    uri.set_user(call_to_global_number(account_domain(account), caller_id));
    from.set_uri(uri);
    cobjs.set(call, str("from"), from.to_string(), db_write::notify);
}

// Needs a live `call` on entry and leaves it 0, so a handler should return right after it. The
// state goes back to "idle", the one `create` set, before the call is dialled as the account's
// own.
void caller_cobj::dial_second_party() {
    set_call_state(call, str("idle"));
    str number = normalize_number(account_domain(account), second_party);
    apply_caller_id();
    // `apply_caller_id` must come before this point, as it reads and writes the row through
    // `call`. The account and the number stay usable, being held outside the row.
    int32_t dialled = call;
    call = 0;
    dial_number(account, select_dial_plan(account), dialled, number);
}
