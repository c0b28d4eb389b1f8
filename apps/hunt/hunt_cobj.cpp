// The hunt group's handle: loading and storing its working columns, the
// start with the caller's screening and night service, and the group's
// membership tests (see the header).
#include "apps/hunt/hunt_cobj.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/registered_contacts.h"
#include "apps/notices/account_notices.h"
#include "apps/address_book_lookup.h"
#include "apps/ring_melodies.h"
#include "apps/paging/call_announcement.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_limits.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/call_posters.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

const str hc_blanks(" \t\r\n");

db_table& hc_cobjs() { return memory_table(table_id::cobjs); }

// The words of the three member lists, each list trimmed first.
std::vector<str> hc_member_words(int32_t group) {
    // The account's users row holds in "id" the number of the group's row in the hunts table, so
    // reading a group column takes two lookups.
    db_table& hunts = memory_table(table_id::hunts);
    int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
    std::vector<str> words;
    // The words keep the order of the lists, and a member named in two lists comes out twice;
    // callers that count members have to drop repeats themselves.
    for (const char* column : {"st1_ext", "st2_ext", "st3_ext"})
        for (const str& word : split_words(hunts.get(row, str(column)).trim_set(hc_blanks), ' ')) words.push_back(word);
    return words;
}

}  // namespace

// The loaded copies of state and number are the baseline that the destructor compares with, so
// both must be taken before an event method changes anything. Without a leg the port stays empty
// and the leg's row is not read.
hunt_cobj::hunt_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    db_table& cobjs = hc_cobjs();
    if (leg == 0) leg = cobjs.get(call, str("leg")).to_int();
    port = leg == 0 ? str() : memory_table(table_id::legs).get(leg, str("id"));
    group = cobjs.get(call, str("iu")).to_int();
    domain = account_domain(group);
    loaded_state_ = cobjs.get(call, str("is"));
    loaded_number_ = cobjs.get(call, str("i2"));
    state = loaded_state_;
    number = loaded_number_;
}

hunt_cobj::~hunt_cobj() {
    db_table& cobjs = hc_cobjs();
    // A hang-up during the event may have removed the row, and hand_on leaves 0 here; in both
    // cases the changed columns are dropped.
    if (call == 0 || !cobjs.exists(call)) return;
    bool changed = false;
    if (!(state == loaded_state_)) {
        cobjs.set(call, str("is"), state, db_write::none);
        changed = true;
    }
    if (!(number == loaded_number_)) {
        cobjs.set(call, str("i2"), number, db_write::none);
        changed = true;
    }
    // The two columns are set without a write of their own, so a change of both costs one row
    // write, and an event that changed neither costs none.
    if (changed) cobjs.write_row(call, true);
}

str hunt_cobj::group_column(const char* column) const {
    int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
    return memory_table(table_id::hunts).get(row, str(column));
}

str hunt_cobj::caller_number() const {
    str user = name_addr(hc_cobjs().get(call, str("from"))).uri().get_user();
    return call_to_global_number(domain, user);
}

void hunt_cobj::hand_on(const str& destination) {
    // The member is cleared before dialling, because the dialled destination may take over the row
    // while this handle still lives. The destructor then leaves the row alone. A caller has to
    // return after this or test for 0, as start does before announcing.
    int32_t handed = call;
    call = 0;
    dial_number(group, select_dial_plan(group), handed, destination);
}

void hunt_cobj::give_up() {
    if (call == 0) return;
    hangup_call(call, 486, str("Busy Here"), false);
}

void hunt_cobj::ring_caller(const str& audio) {
    if (leg == 0) return;
    const call_event_services& events = call_events();
    // The service may not be installed; the test for it comes first, and without it the caller
    // gets 183.
    bool ringing = events.leg_wants_180_ringing && events.leg_wants_180_ringing(leg);
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.audio = audio;
    d.loop = true;
    d.code = ringing ? 180 : 183;
    d.reason = str(ringing ? "Ringing" : "Session Progress");
    post_dialog_state(d);
}

// The order of the tests matters: spam and the shared group's limit can refuse or divert the call
// before the caller's leg gets any audio, and night service is decided before a member rings.
void hunt_cobj::start(const str& click_number) {
    db_table& cobjs = hc_cobjs();
    db_table& legs = memory_table(table_id::legs);
    str caller = caller_number();
    // Callers whose leg belongs to an extension skip the spam test. A spam call is refused with
    // 486 unless the group names a destination for such calls.
    if (legs.get(leg, str("ext")).to_int() == 0 && call_is_spam(call, group, domain)) {
        str destination = normalize_number(domain, group_column("hunt_anonymous_dest"));
        if (destination.empty()) {
            log(5, "Hunt: Caller %s is on black list, dropping the call", format_arg_str(caller));
            send_domain_blacklisted_call_email(caller, domain);
            set_call_state(call, str("idle"));
            hangup_call(call, 486, str("Number Blacklisted"), false);
            return;
        }
        log(7, "Hunt group call being redirected to %s because of SPAM detection", format_arg_str(destination));
        hand_on(destination);
        return;
    }
    // This call already carries the group in "iu" and so counts itself: a first call finds 1 and
    // passes, a second one finds 2 and is refused.
    if (get_account_setting(group, str("shared")) == "true" && cobjs.count(str("iu"), str(group, 0)) > 1) {
        log(5, "Hunt: There is already another call in the group");
        set_call_state(call, str("idle"));
        hangup_call(call, 486, str("Busy"), false);
        return;
    }
    // Kept through the destructor in "i2", since the answer that needs it arrives in a later event
    // with a new handle.
    number = click_number;
    update_call_state_times(call, str());
    // Stands until a member answers; on_connected replaces it with 200.
    cobjs.set(call, str("sc"), str("487"), db_write::notify);
    if (leg != 0) {
        disconnect_other_legs(call, leg, 486, str("Busy Here"));
        cancel_call_object_callbacks(call, false);
        ring_caller(str("$m/noise.wav"));
    }
    set_call_state(call, str("idle"));
    cobjs.set(call, str("dialplan"), str(select_dial_plan(group), 0), db_write::notify);
    cobjs.set(call, str("ia"), str(), db_write::notify);
    // An empty result means that no condition held or that no matching destination was usable, and
    // the group rings as usual.
    str night = night_destination();
    if (!night.empty()) {
        log(8, "Hunt group: Night service");
        hand_on(night);
        return;
    }
    // The group's own melody wins, then one that the call already has; the external or internal
    // default is chosen last, by whether the caller's leg has an extension.
    str melody = group_column("melody");
    if (!melody.empty())
        cobjs.set(call, str("melody"), melody, db_write::notify);
    else if (cobjs.get(call, str("melody")).empty())
        cobjs.set(call, str("melody"),
                  legs.get(leg, str("ext")).empty() ? ring_melody_external() : ring_melody_internal(),
                  db_write::notify);
    state = str("stage0");
    next_stage();
    // The first stage may already have handed the call on, which leaves call at 0; the
    // announcement would then touch a call that is no longer the group's.
    if (call != 0) announce_call(call, group_column("announce"));
}

// Conditions and destinations are paired by position, and the first pair that holds wins. With
// flags "600 #T" and destinations "70 80", a set flag 600 gives 70; otherwise "#T" holds and gives
// 80. Surplus words of the longer list are ignored.
str hunt_cobj::night_destination() const {
    std::vector<str> conditions = split(group_column("flag"), ' ');
    std::vector<str> destinations = split(group_column("night"), ' ');
    size_t pairs = std::min(conditions.size(), destinations.size());
    for (size_t i = 0; i < pairs; ++i) {
        if (conditions[i].empty()) continue;
        str destination = normalize_number(domain, destinations[i]);
        // A destination that normalizes to nothing is passed over, so a later pair can still take
        // the call.
        if (destination.empty()) continue;
        if (night_condition_holds(conditions[i], destination)) return destination;
    }
    return str();
}

// Tests one condition word. The "#" forms ignore case, while service flag names are looked up as
// written. An unknown account or one that is not a service flag yields false, for the inverted
// "#N" form too, so a mistyped flag does not divert calls.
bool hunt_cobj::night_condition_holds(const str& condition, const str& destination) const {
    str lower = condition.to_lower();
    if (lower == "#t") return true;
    if (lower == "#r") {
        if (!all_members_unregistered()) return false;
        log(8, "Hunt: All agents are unregistered. Send calls to %s", format_arg_str(destination));
        return true;
    }
    bool book = lower.left(2) == "#a";
    bool not_in_book = lower.left(2) == "#o";
    if (book || not_in_book) {
        int32_t entry = find_address_book_entry(domain, 0, caller_number());
        bool holds = false;
        if (book && entry != 0) {
            str rest = lower.mid(2);
            str category = memory_table(table_id::adrbook).get(entry, str("category")).to_lower();
            // The category is compared in lower case after decoding: "#Asales%20team" matches an
            // entry of category "Sales Team", and a bare "#A" matches an entry of any category.
            holds = rest.empty() || url_decode_form(rest, false) == category;
        }
        // Takes no category: anything after the two characters makes the condition false.
        if (not_in_book) holds = entry == 0 && lower.length() == 2;
        if (holds) log(8, "Hunt: Caller in domain address book. Send calls to %s", format_arg_str(destination));
        return holds;
    }
    if (lower.left(2) == "#n") {
        int32_t flag = find_account(domain, condition.mid(2));
        if (flag == 0 || !account_is_service_flag(flag)) {
            log(3, "Attendant: Account %s is not a Service Flag", format_arg_str(lower));
            return false;
        }
        return !(srvflag_state(flag) == "true");
    }
    int32_t flag = find_account(domain, condition);
    if (flag == 0 || !account_is_service_flag(flag)) {
        log(3, "Account %s is not a Service Flag", format_arg_str(lower));
        return false;
    }
    return srvflag_state(flag) == "true";
}

bool hunt_cobj::all_members_unregistered() const {
    id_set seen;
    for (const str& word : hc_member_words(group)) {
        int32_t member = find_account(domain, word);
        // Unknown words and accounts that are not extensions count neither as registered nor as
        // unregistered; a repeated member is looked up once.
        if (member == 0 || !account_is_extension(member) || seen.contains(member)) continue;
        seen.insert(member);
        if (!get_registered_contacts(member).contacts.empty()) return false;
    }
    // Without a single extension in the lists the answer is false, so a group of, say, IVR nodes
    // alone is not diverted by "#R".
    return !seen.empty();
}

bool is_hunt_group_member(int32_t account, int32_t group) {
    // The lookup gives 0 for an unknown word, so account 0 would otherwise match a mistyped
    // member.
    if (account == 0) return false;
    int32_t domain = account_domain(group);
    for (const str& word : hc_member_words(group))
        if (find_account(domain, word) == account) return true;
    return false;
}
