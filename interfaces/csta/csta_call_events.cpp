/*
 * Turns stored dialog lists into events for monitors. Both public functions go through walk, which
 * finds the account's monitors, asks csta_dialog_events what a dialog's phase calls for, and sends
 * those events with the dialog's Call-ID. The mapping sees one dialog at a time and no earlier
 * state, so the same list handed in twice asks for the same events again.
 */
#include "interfaces/csta/csta_call_events.h"

#include "accounts/account_names.h"
#include "core/log.h"
#include "interfaces/csta/csta_events.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "provisioning/number_formats.h"
#include "sip/sip_uri.h"

using presence::dialog_phase;
using presence::dialog_state;

namespace {

// The log word of each event: "Notify extension <word>".
const char* event_word(csta_call_event e) {
    // The log words differ from the enumerator names: established is logged as "confirmed" and
    // cleared as "terminated".
    switch (e) {
        case csta_call_event::originated:
            return "initiated";
        case csta_call_event::delivered:
            return "delivered";
        case csta_call_event::established:
            return "confirmed";
        case csta_call_event::held:
            return "held";
        case csta_call_event::retrieved:
            return "retrieved";
        case csta_call_event::cleared:
            return "terminated";
    }
    return "";
}

void walk(int32_t account, const presence::dialog_list& list, bool ivr_node) {
    id_set monitors = csta_monitors_of_account(account);
    // Leaving here spares an unwatched account the device lookups and the log lines.
    if (monitors.empty()) return;
    int32_t domain = account_domain(account);
    const char* kind = ivr_node ? "IVR node" : "extension";
    log_domain_message(log_category::csta, 8, domain, "Notify %s node %s (%d monitor, %d states)",
                       format_arg_cstr(ivr_node ? "IVR" : "extension"), format_arg_str(account_name(account)),
                       format_arg_int(static_cast<int32_t>(monitors.size())),
                       format_arg_int(static_cast<int32_t>(list.dialogs.size())));
    for (const dialog_state& d : list.dialogs) {
        // This leaves the whole walk, not just the one dialog, so the order of the list decides
        // what is reported: of a ringing dialog, an entry without Call-ID and a confirmed dialog,
        // only the first gives events. A node's dialog goes on even with an empty Call-ID.
        if (!ivr_node && d.cid.empty()) return;
        str calling = csta_call_device(domain, d.remote.identity);
        str called = csta_call_device(domain, d.local.identity);
        for (csta_call_event e : csta_dialog_events(d, ivr_node)) {
            log_domain_message(log_category::csta, 9, domain, "Notify %s %s", format_arg_cstr(kind),
                               format_arg_cstr(event_word(e)));
            switch (e) {
                case csta_call_event::originated:
                    csta_originated_event(monitors, calling, called, d.cid);
                    break;
                case csta_call_event::delivered:
                    csta_delivered_event(monitors, calling, called, d.cid, str("ringing"));
                    break;
                case csta_call_event::established:
                    csta_established_event(monitors, calling, called, d.cid);
                    break;
                case csta_call_event::held:
                    csta_held_event(monitors, d.cid);
                    break;
                case csta_call_event::retrieved:
                    csta_retrieved_event(monitors, d.cid);
                    break;
                case csta_call_event::cleared:
                    csta_connection_cleared_event(monitors, d.cid);
                    break;
            }
        }
    }
}

}  // namespace

std::vector<csta_call_event> csta_dialog_events(const dialog_state& d, bool ivr_node) {
    using e = csta_call_event;
    switch (d.state) {
        case dialog_phase::terminated:
            return {e::cleared};
        case dialog_phase::trying:
        case dialog_phase::early:
            if (ivr_node && (!d.rendering || d.resume)) return {};
            // The vector's order is the sending order: an early dialog with dir "initiator" gives
            // originated, then delivered; with another dir, delivered alone.
            if (d.dir == "initiator") return {e::originated, e::delivered};
            return {e::delivered};
        case dialog_phase::confirmed:
            // A confirmed node dialog is established whatever rendering and resume say; held and
            // retrieved come from extensions only.
            if (ivr_node) return {e::established};
            // Rendering is tested before resume, so a dialog with rendering off and resume set
            // counts as held, not retrieved.
            if (!d.rendering) return {e::held};
            if (d.resume) return {e::retrieved};
            return {e::established};
    }
    return {};
}

str csta_call_device(int32_t domain, const str& identity) {
    return to_local_number(domain, sip_uri(identity).get_user());
}

void csta_notify_extension(int32_t account, const presence::dialog_list& list) { walk(account, list, false); }

void csta_notify_ivr_node(int32_t account, const presence::dialog_list& list) { walk(account, list, true); }
