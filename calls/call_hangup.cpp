#include "calls/call_hangup.h"

#include <map>

#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/recording_list.h"
#include "calls/call_supervision.h"
#include "calls/call_totals.h"
#include "calls/co_line_legs.h"
#include "calls/leg_ports.h"
#include "calls/outgoing_legs.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "core/timer.h"
#include "db/disk_table.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "media/pcap_writer.h"
#include "sip/name_addr.h"
#include "system/location_scope.h"
#include "system/resource_usage.h"

namespace {

db_table& hu_cobjs() { return memory_table(table_id::cobjs); }
db_table& hu_legs() { return memory_table(table_id::legs); }

constexpr int64_t destroy_delay_s = 10;

// Call id -> its pending destruction.  A map keeps each timer in place
// while it is armed.
std::map<int32_t, timeout>& destroy_timers() {
    static std::map<int32_t, timeout> timers;
    return timers;
}

void cancel_destroy_timer(int32_t call) {
    auto it = destroy_timers().find(call);
    if (it == destroy_timers().end()) return;
    it->second.clear();
    destroy_timers().erase(it);
}

// Removes the legs still there as every ended leg goes (their records
// first), then the call: a call ended at once or without its hang-up
// reports keeps its parties' records.
void remove_legs_and_call(int32_t call) {
    for (int leg : hu_legs().select(str("ref"), str(call, 0))) remove_leg(call, leg, str());
    destroy_call(call);
}

void destroy_call_timer(int32_t call) { remove_legs_and_call(call); }

str uri_user(const str& address) {
    name_addr a(address);
    return a.uri().get_user();
}

// The extension's availability after the removal of a leg: wrap-up starts
// when its last connected leg ends, except after a star code it dialled.
void update_availability(int32_t extension, bool connected, bool inbound, const str& to) {
    if (hu_legs().find(str("ext"), str(extension, 0)) > 0 || !connected) return;
    if (inbound && uri_user(to).at(0) == '*')
        call_set_account_setting(extension, "avail", str());
    else
        call_set_account_setting(extension, "avail", u64_to_hex(clock_ns()));
}

// The call's "cdr" row (or none for a star-code call); gives the talk time
// in seconds.
int32_t write_call_record(int32_t call, int32_t domain, uint64_t now) {
    db_table& c = hu_cobjs();
    str record_id = call_record_id(call);
    str t0 = c.get(call, str("t0"));
    str t1 = c.get(call, str("t1"));
    int32_t talk =
        t1.empty() ? 0 : static_cast<int32_t>((static_cast<int64_t>(now - parse_seconds_ms(t1)) + 500) / 1000);
    if (record_id.empty()) {
        log_domain_message(log_category::app, 3, domain, "Call %d: Primary call-ID missing", format_arg_int(call));
        return talk;
    }
    str star = uri_user(c.get(call, str("to")));
    str ignore = memory_table(table_id::domains).get(domain, str("ignore_star_cdr"));
    if (star.at(0) == '*' && ignore != "false") {
        log_domain_message(log_category::app, 7, domain, "Call %d: No CDR for %s", format_arg_int(call),
                           format_arg_str(star));
        for (table_id t : {table_id::cdrt, table_id::cdre, table_id::cdri})
            disk_table_of(t).delete_where(str("cid"), record_id);
        return talk;
    }
    disk_table& cdr = disk_table_of(table_id::cdr);
    int earlier = cdr.find(str("i"), record_id);
    if (earlier > 0 && log_enabled(log_category::general, 1)) {
        int64_t ago = (static_cast<int64_t>(parse_seconds_ms(t0)) -
                       static_cast<int64_t>(parse_seconds_ms(cdr.get(earlier, str("t0"))))) /
                      1000;
        log_message(log_category::general, 1, "Call-ID %s already used %ds ago from %s to %s",
                    format_arg_str(record_id), format_arg_int(static_cast<int32_t>(ago)),
                    format_arg_str(cdr.get(earlier, str("f"))), format_arg_str(cdr.get(earlier, str("t"))));
    }
    if (t0.empty()) {
        log_domain_message(log_category::general, 4, domain, "Call %d: Fixing timestamp for %s", format_arg_int(call),
                           format_arg_str(record_id));
        t0 = format_seconds_ms(now);
    }
    str nolog = c.get(call, str("nolog"));
    int row = cdr.new_row(false);
    cdr.set(row, str("i"), record_id, false);
    cdr.set(row, str("d"), str(domain, 0), false);
    cdr.set(row, str("f"), c.get(call, str("from")), false);
    cdr.set(row, str("t"), c.get(call, str("to")), false);
    cdr.set(row, str("w"), c.get(call, str("wuc")), false);
    cdr.set(row, str("r"), c.get(call, str("rating")), false);
    cdr.set(row, str("n"), nolog, false);
    cdr.set(row, str("rb"), c.get(call, str("referred_by")), false);
    str pcap = c.get(call, str("pcap"));
    if (!pcap.empty()) cdr.set(row, str("p"), pcap_file_name(pcap, call), false);
    cdr.set(row, str("t0"), t0, false);
    uint32_t start_s = static_cast<uint32_t>(parse_seconds_ms(t0) / 1000);
    cdr.set(row, str("y"), format_local_date(start_s, domain_timezone(domain)), false);
    cdr.set(row, str("t1"), t1, false);
    cdr.set(row, str("t2"), format_seconds_ms(now), true);
    if (nolog.empty()) {
        const call_state_services& s = call_state_hooks();
        if (s.deliver_call_cdr) s.deliver_call_cdr(domain, row);
        if (s.emit_cdr_event) s.emit_cdr_event(domain, row);
    }
    return talk;
}

void mail_extension_records(const str& record_id) {
    if (record_id.empty() || !call_state_hooks().send_extension_cdr_email) return;
    disk_table& cdre = disk_table_of(table_id::cdre);
    for (int row : cdre.select(str("cid"), record_id)) {
        int32_t account = cdre.get(row, str("u")).to_int();
        if (call_account_is_extension(account) && call_account_setting(account, "email_all") == "true")
            call_state_hooks().send_extension_cdr_email(row);
    }
}

}  // namespace

void hangup_leg(int32_t call, int32_t leg, int32_t status, const str& reason) {
    db_table& l = hu_legs();
    if (!l.exists(leg) || !hu_cobjs().exists(call)) return;
    log_domain_message(log_category::app, 8, hu_cobjs().get(call, str("domain")).to_int(), "Call %d: Hangup leg %d",
                       format_arg_int(call), format_arg_int(leg));
    str old_state = l.get(leg, str("state"));
    if (old_state == "terminated") return;
    str port = leg_port_reference(leg);
    if (call_state_hooks().call_cdr_snapshot)
        l.set(leg, str("cdrinfo"), call_state_hooks().call_cdr_snapshot(call), db_write::none);
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.code = status;
    d.reason = reason;
    post_dialog_state(d);
    set_leg_state(leg, str("terminated"));
    l.set(leg, str("prevstate"), old_state, db_write::none);
    l.set(leg, str("state"), str("terminated"), db_write::silent);
}

void remove_leg(int32_t call, int32_t leg, const str& quality_report) {
    db_table& l = hu_legs();
    if (!l.exists(leg)) return;
    str recordings = l.get(leg, str("reci"));
    if (!recordings.empty()) {
        str closed = close_recordings(recordings, clock_ns());
        if (!closed.empty()) l.set(leg, str("reci"), closed, db_write::none);
    }
    l.set(leg, str("stat"), quality_report, db_write::none);
    if (call_state_hooks().write_leg_cdr) call_state_hooks().write_leg_cdr(call, leg);
    int32_t extension = l.get(leg, str("ext")).to_int();
    int32_t trunk = l.get(leg, str("trunk")).to_int();
    bool connected = !l.get(leg, str("connect")).empty();
    bool inbound = l.get(leg, str("inbound")) == "true";
    str to = l.get(leg, str("to"));
    int32_t domain = hu_cobjs().get(call, str("domain")).to_int();
    log_domain_message(log_category::general, 8, domain, "Remove leg %d: Call port %s, SIP call id %s",
                       format_arg_int(leg), format_arg_str(l.get(leg, str("id"))),
                       format_arg_str(l.get(leg, str("cid"))));
    l.delete_row(leg);
    if (extension > 0 && call_account_is_extension(extension)) {
        update_availability(extension, connected, inbound, to);
        if (call_state_hooks().schedule_dialog_state) call_state_hooks().schedule_dialog_state(extension);
        usage_count_extension_calls(extension);
    }
    if (trunk > 0 && memory_table(table_id::trunks).exists(trunk)) usage_count_trunk_calls(trunk);
    release_leg_co_lines(leg);
    if (l.find(str("ref"), str(call, 0)) > 0)
        record_call_peaks(domain);
    else
        destroy_call(call);
}

void hangup_call(int32_t call, int32_t status, const str& reason, bool immediate) {
    cancel_call_object_callbacks(call, true);
    log_domain_message(log_category::app, 8, hu_cobjs().get(call, str("domain")).to_int(), "Call %d: Hangup",
                       format_arg_int(call));
    db_table& l = hu_legs();
    id_set call_legs = l.select(str("ref"), str(call, 0));
    if (call_legs.empty()) {
        destroy_call(call);
        return;
    }
    for (int leg : call_legs) hangup_leg(call, leg, status, reason);
    if (immediate) {
        remove_legs_and_call(call);
        return;
    }
    destroy_timers()[call].callback(http_thread_queue, s_to_ns(destroy_delay_s),
                                    callback_argument(destroy_call_timer, call));
}

void destroy_call(int32_t call) {
    location_scope scope("Last call object reference deleted");
    cancel_destroy_timer(call);
    db_table& c = hu_cobjs();
    if (!c.exists(call)) return;
    int32_t served = c.get(call, str("iu")).to_int();
    int32_t domain = c.get(call, str("domain")).to_int();
    str state = c.get(call, str("state"));
    update_call_state_times(call, str());
    log_domain_message(log_category::app, 8, domain, "Call %d: Last leg disconnected", format_arg_int(call));
    uint64_t now = now_ms();
    str record_id = call_record_id(call);
    str call_id = c.get(call, str("id"));
    int32_t talk = write_call_record(call, domain, now);
    const call_state_services& s = call_state_hooks();
    if (s.prune_call_records) s.prune_call_records(now);
    if (s.finish_fax_job) s.finish_fax_job(call);
    c.delete_row(call);
    cancel_call_object_callbacks(call, true);
    forget_crm_reports(call_id);
    hu_legs().delete_where(str("ref"), str(call, 0));
    if (s.schedule_call_state) s.schedule_call_state(domain);
    record_call_peaks(domain);
    if (served > 0) {
        if (s.schedule_dialog_state) s.schedule_dialog_state(served);
        str type = memory_table(table_id::users).get(served, str("type"));
        if (type == "hoots" && s.start_next_page)
            s.start_next_page(served);
        else if (type == "acds" && s.send_acd_user_change)
            s.send_acd_user_change(served);
    }
    if (state == "alerting" || state == "idle")
        add_call_totals(call_totals{1, 0, 0});
    else
        add_call_totals(call_totals{0, 1, talk});
    remove_expired_legs();
    mail_extension_records(record_id);
}

void disconnect_other_legs(int32_t call, int32_t keep_leg, int32_t status, const str& reason) {
    log_domain_message(log_category::app, 8, hu_cobjs().get(call, str("domain")).to_int(),
                       "Call %d: Disconnect all others except leg %d", format_arg_int(call), format_arg_int(keep_leg));
    db_table& l = hu_legs();
    int32_t primary = call_primary_leg(call);
    for (int leg : l.select(str("ref"), str(call, 0))) {
        if (leg == primary || leg == keep_leg || l.get(leg, str("teamshold")) == "true") continue;
        hangup_leg(call, leg, status, reason);
    }
}

void record_agent_login_cdr(int32_t account, int32_t group, const str& reason, bool login) {
    const call_state_services& s = call_state_hooks();
    int32_t domain = db_accounts().account_domain ? db_accounts().account_domain(account) : 0;
    str language = s.domain_language ? s.domain_language(domain) : str();
    str label = s.translate_text ? s.translate_text(str("usr_core_feature_codes"),
                                                    str(login ? "agent_login" : "agent_logout"), language)
                                 : str();
    name_addr to(s.account_sip_uri ? s.account_sip_uri(group) : str());
    to.set_display_name(label);
    uint64_t now = now_ms();
    str time = format_seconds_ms(now);
    disk_table& cdr = disk_table_of(table_id::cdr);
    int row = cdr.new_row(false);
    cdr.set(row, str("i"), str(), false);
    cdr.set(row, str("d"), str(domain, 0), false);
    cdr.set(row, str("f"), call_account_name_addr(account), false);
    cdr.set(row, str("t"), to.format(), false);
    cdr.set(row, str("w"), reason + str(login ? " true" : " false"), false);
    cdr.set(row, str("t0"), time, false);
    cdr.set(row, str("y"), format_local_date(static_cast<uint32_t>(now / 1000), domain_timezone(domain)), false);
    cdr.set(row, str("t2"), time, true);
    if (s.deliver_call_cdr) s.deliver_call_cdr(domain, row);
    if (s.emit_cdr_event) s.emit_cdr_event(domain, row);
}

int32_t pending_call_destructions() { return static_cast<int32_t>(destroy_timers().size()); }
