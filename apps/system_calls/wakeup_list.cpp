// The wake-up and call-back list and the placing of its calls through the
// caller application (see the header).
#include "apps/system_calls/wakeup_list.h"

#include <iterator>

#include "accounts/account_change_services.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/system_calls/caller_cobj.h"
#include "apps/notices/template_notices.h"
#include "calls/call_objects.h"
#include "calls/call_state_services.h"
#include "calls/incoming_call_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/keep_alive.h"
#include "system/location_scope.h"

namespace {

using wakeup_map = std::multimap<uint64_t, wakeup_element>;

// Holds delayed calls in a multimap keyed by due time, so the head is the next one to serve.
// Elements enter through `add_wakeup_element`, which at once runs `process_wakeup_elements`; the
// keep-alive tick runs the same pass later. A pass takes due elements off the head and gives each
// to `place`, which turns the kind word into one of three placing methods and starts a system
// call. Placing a call can change this list again, so no iterator or reference into it may be held
// across `place`.
wakeup_map& elements() {
    static no_destroy<wakeup_map> list;
    return list.value;
}

// The kinds of element; a word outside this list is dropped when due.
#define CALVORN_WAKEUP_KINDS(X)       \
    X(wakeup, "wakeup")               \
    X(callback, "callback")           \
    X(cell_callback, "cell_callback") \
    X(conf_join, "conf_join")

// The enum and `kind_words` are generated from the same list, so a kind's value is also the index
// of its word; `read_kind` relies on that for its cast.
enum class wakeup_kind {
#define CALVORN_WAKEUP_KIND_ENUM(name, word) name,
    CALVORN_WAKEUP_KINDS(CALVORN_WAKEUP_KIND_ENUM)
#undef CALVORN_WAKEUP_KIND_ENUM
};
constexpr const char* kind_words[] = {
#define CALVORN_WAKEUP_KIND_WORD(name, word) word,
    CALVORN_WAKEUP_KINDS(CALVORN_WAKEUP_KIND_WORD)
#undef CALVORN_WAKEUP_KIND_WORD
};
constexpr int kind_count = static_cast<int>(std::size(kind_words));
// Adding a kind stops the build here; the switch in `place` needs a case for it too.
static_assert(kind_count == 4);

// On false `kind` is left unset, so the caller must check the result before it reads the value.
bool read_kind(const str& word, wakeup_kind& kind) {
    for (int k = 0; k < kind_count; ++k)
        if (word == kind_words[k]) {
            kind = static_cast<wakeup_kind>(k);
            return true;
        }
    return false;
}

// A name-addr of a display name and "sip:user@host".
str name_addr_of(const str& display, const str& user, const str& host) {
    name_addr out = name_addr::from_uri(sip_uri(str("sip"), user, host, str()));
    out.set_display_name(display);
    return out.to_string();
}

// Without a translation hook, or when the translation is empty, the plain word "wakeup" is shown.
str wakeup_display_name(int32_t account) {
    const call_state_services& hooks = call_state_hooks();
    if (!hooks.translate_text) return str("wakeup");
    str text = hooks.translate_text(str("g"), str("wakeup"), account_notice_language(account));
    return text.empty() ? str("wakeup") : text;
}

void place_wakeup(const wakeup_element& e, int32_t domain) {
    log_domain_message(log_category::app, 5, domain, "Wakeup call for %s", format_arg_str(account_address(e.account)));
    str name = account_name(e.account);
    int32_t call = caller_cobj::create(e.account, account_name_addr(e.account),
                                       name_addr_of(wakeup_display_name(e.account), str("wakeup"), domain_name(domain)),
                                       new_call_id());
    caller_cobj(call, 0).start_wakeup(name, name, 60);
    // A wake-up call rings once; the user sets the next one.
    set_account_settings(e.account, str("wakeup"), str());
}

// `cell` only selects the start method; the number, the addresses and the 20 seconds are the same
// for both kinds.
void place_callback(const wakeup_element& e, int32_t domain, bool cell) {
    str number = normalize_number(domain, e.number);
    log_domain_message(log_category::app, 5, domain, "Callback call for %s to %s",
                       format_arg_str(account_address(e.account)), format_arg_str(number));
    int32_t call = caller_cobj::create(e.account, account_name_addr(e.account),
                                       name_addr_of(number, number, domain_name(domain)), new_call_id());
    caller_cobj placed(call, 0);
    if (cell)
        placed.start_ccb(number, e.ref, e.account, 20);
    else
        placed.start_cb(number, e.ref, e.account, 20);
}

// The address order is the reverse of a callback: the participant's number comes first and the
// account second. A schedule that no longer exists only leaves the logged title empty; the call is
// still placed.
void place_conference_join(const wakeup_element& e, int32_t domain) {
    str number = normalize_number(domain, e.number);
    int32_t schedule = e.ref.to_int();
    db_table& schedules = memory_table(table_id::schedules);
    str title = schedule > 0 && schedules.exists(schedule) ? schedules.get(schedule, str("name")) : str();
    log_domain_message(log_category::app, 5, domain, "Conference: %s (%s) calling %s", format_arg_str(title),
                       format_arg_str(account_address(e.account)), format_arg_str(number));
    int32_t call = caller_cobj::create(e.account, name_addr_of(number, number, domain_name(domain)),
                                       account_name_addr(e.account), new_call_id());
    caller_cobj(call, 0).start_conference_join(number, account_name(e.account), schedule, 30);
}

void place(const wakeup_element& e) {
    wakeup_kind kind;
    if (!read_kind(e.kind, kind)) return;
    int32_t domain = account_domain(e.account);
    // The account went while its call waited.
    if (domain == 0) return;
    switch (kind) {
        case wakeup_kind::wakeup:
            return place_wakeup(e, domain);
        case wakeup_kind::callback:
            return place_callback(e, domain, false);
        case wakeup_kind::cell_callback:
            return place_callback(e, domain, true);
        case wakeup_kind::conf_join:
            return place_conference_join(e, domain);
    }
}

// The slot of call handling counts in seconds from now.
void add_element_in(int32_t seconds, int32_t account, const str& kind, const str& number, const str& ref) {
    // Zero or negative delays mean now. The cast comes before the multiplication because 3000000
    // seconds in milliseconds would overflow 32 bits.
    add_wakeup_element(now_ms() + static_cast<uint64_t>(seconds > 0 ? seconds : 0) * 1000, account, kind, number, ref);
}

// Minutes since midnight of the zone's clock at that moment.
int32_t local_minute_of_day(uint64_t now, const str& zone) {
    local_time t = get_localtime3(static_cast<uint32_t>(now / 1000), zone);
    return t.hour * 60 + t.minute;
}

// A time already past today moves to tomorrow: at 23:50 (1430) a wanted "0:10" (10) gives -1420,
// plus 1440 is 20, so the result is 20 minutes from `now`. An equal minute gives 0 and is due at
// once. The sum is signed because the difference can be negative before the correction.
uint64_t due_from(uint64_t now, int32_t local_minutes, const str& time_of_day) {
    int32_t wanted = time_of_day.field(0, ':').to_int() * 60 + time_of_day.field(1, ':').to_int();
    int64_t delta = static_cast<int64_t>(wanted) - local_minutes;
    if (delta < 0) delta += 1440;
    return static_cast<uint64_t>(static_cast<int64_t>(now) + delta * 60000);
}

}  // namespace

const std::multimap<uint64_t, wakeup_element>& wakeup_list() { return elements(); }

void reset_wakeup_list_for_test() { elements().clear(); }

// The pass may place the call before this returns. It is still limited: when ten earlier elements
// are due, the new one waits for a later pass.
void add_wakeup_element(uint64_t due, int32_t account, const str& kind, const str& number, const str& ref) {
    elements().emplace(due, wakeup_element{due, account, kind, number, ref});
    process_wakeup_elements();
}

// `erase` hands back the following element, so the walk continues safely after a removal. With an
// `id`, "conf_join" elements with `ref` "12" go only for id 12, and all of them do; with 0 the
// `ref` is ignored and the first match ends the walk.
void remove_wakeup_elements(int32_t account, const str& kind, int32_t id) {
    wakeup_map& list = elements();
    str ref = str(id, 0);
    for (auto it = list.begin(); it != list.end();) {
        const wakeup_element& e = it->second;
        if (e.account != account || e.kind != kind || (id != 0 && e.ref != ref)) {
            ++it;
            continue;
        }
        it = list.erase(it);
        if (id == 0) return;
    }
}

// One clock reading serves both as the base and for the local minute; two readings could fall on
// either side of a minute change and shift the result by a minute.
uint64_t next_wakeup_time(const str& time_of_day, const str& zone) {
    uint64_t now = now_ms();
    return due_from(now, local_minute_of_day(now, zone), time_of_day);
}

void load_wakeup_times() {
    // Only the wake-up elements come from the settings; the conference
    // call-outs restored with the database stay.
    wakeup_map& list = elements();
    for (auto it = list.begin(); it != list.end();) it = it->second.kind == "wakeup" ? list.erase(it) : std::next(it);
    uint64_t now = now_ms();
    // The local minute is worked out once per time zone and reused, which holds because every
    // account is measured against the same `now`.
    std::map<str, int32_t> zone_minutes;
    for (int32_t account : memory_table(table_id::users).select(str("type"), str("extensions"))) {
        str time_of_day = get_account_setting(account, str("wakeup"));
        if (time_of_day.empty()) continue;
        str zone = extension_timezone(account);
        auto known = zone_minutes.find(zone);
        if (known == zone_minutes.end()) known = zone_minutes.emplace(zone, local_minute_of_day(now, zone)).first;
        // Adding runs a pass, so with the clock at 7:00 an extension set to "7:00" can be called
        // from within this loop.
        add_wakeup_element(due_from(now, known->second, time_of_day), account, str("wakeup"), str(), str());
    }
}

void process_wakeup_elements() {
    wakeup_map& list = elements();
    if (list.empty()) return;
    location_scope scope("Process wakeup elements");
    // The time is read once, so elements that fall due while the pass runs wait for another one.
    uint64_t now = now_ms();
    // Elements that `place` drops, for an unknown kind or a vanished account, also use up one of
    // the turns.
    for (int placed = 0; placed < wakeup_calls_per_pass; ++placed) {
        if (list.empty() || list.begin()->first > now) return;
        // The element is copied and erased before it is placed. `place` can add or remove elements
        // and so start a nested pass; an element still in the list could be served twice, and a
        // reference to it could be left dangling.
        wakeup_element due = list.begin()->second;
        list.erase(list.begin());
        place(due);
    }
}

void install_wakeup_list() {
    keep_alive_duties_to_install().process_wakeup_elements = process_wakeup_elements;
    // Two different forms of adding are installed: call handling gives a delay in seconds, while
    // the account side gives a due time in milliseconds, as `next_wakeup_time` returns it.
    incoming_call_services_to_install().add_wakeup_element = add_element_in;
    account_change_services& changes = account_change_services_to_install();
    changes.next_wakeup_time = next_wakeup_time;
    changes.add_wakeup_element = add_wakeup_element;
    changes.remove_wakeup_element = remove_wakeup_elements;
}
