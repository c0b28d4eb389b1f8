/*
 * Builds the XML event documents that tell CSTA monitors what happened to a call, a feature or a
 * registration. The event functions hand a monitor set and a lambda to send_each, which asks the
 * lambda for the inner lines of each monitor and passes the finished document to
 * csta_send_to_monitor. Two process-wide sets of Call-IDs, shared by the delivered, established
 * and cleared events, hold back repeated reports. Order matters there: an established call first
 * makes sure of its delivered report, and the cleared event takes the Call-ID out of both sets.
 */
#include "interfaces/csta/csta_events.h"

#include <set>
#include <vector>

#include "accounts/account_names.h"
#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "interfaces/csta/csta_monitors.h"

namespace {

// Applies to each memory by itself and starts a sweep; it is no hard limit, since Call-IDs that
// still have a leg stay in the set.
constexpr size_t memory_bound = 1024;

// Call-IDs that have passed csta_delivered_event. The function-local static is built at first use,
// so no other static initialiser can reach it too early.
std::set<str>& delivered_calls() {
    static std::set<str> calls;
    return calls;
}
// Kept apart from the delivered Call-IDs because one call passes both stages, and each stage has
// to be counted once for itself.
std::set<str>& established_calls() {
    static std::set<str> calls;
    return calls;
}

// Remembers the Call-ID; false when it was there already.  Above the bound
// the Call-IDs of calls that have no leg left are forgotten.
bool remember(std::set<str>& memory, const str& call_id, const char* event) {
    // A repeated Call-ID leaves here, before the size check, so only a new one can start a sweep.
    if (!memory.insert(call_id).second) return false;
    if (memory.size() <= memory_bound) return true;
    log_message(log_category::csta, 3, "%d %s", format_arg_int(static_cast<int32_t>(memory.size())),
                format_arg_cstr(event));
    // A Call-ID goes when no row of the legs table has it as cid (find gives 0). The one just
    // inserted is tested too and may be dropped at once; the caller still gets true and sends its
    // event.
    db_table& legs = memory_table(table_id::legs);
    // The iterator must come from erase, because the one that pointed at the removed entry is no
    // longer valid. With 1025 Call-IDs, 1000 of them still on a leg, 25 are erased.
    for (auto it = memory.begin(); it != memory.end();)
        it = legs.find(str("cid"), *it) == 0 ? memory.erase(it) : std::next(it);
    return true;
}

// One document per monitor: the root in the namespace, monitorCrossRefID
// and the lines that `body` gives for the monitor and its device, indented
// by two blanks or not.
template <class F>
void send_each(const id_set& monitors, const char* root, const char* name_space, bool indent, F body) {
    // Touches the layout only: the same blanks precede monitorCrossRefID and each body line, and
    // the root element is never indented.
    const char* blanks = indent ? "  " : "";
    for (int monitor : monitors) {
        str device = csta_monitor_table().get(monitor, str("d"));
        str document(
            "%s<%s xmlns=\"%s\">\r\n%s<monitorCrossRefID>%d</monitorCrossRefID>\r\n", format_arg_cstr(xml_declaration),
            format_arg_cstr(root), format_arg_cstr(name_space), format_arg_cstr(blanks), format_arg_int(monitor));
        // The body lines are finished markup whose texts were escaped when they were built, so
        // they go in with %s; escaping them again would turn their tags into text.
        for (const str& line : body(monitor, device)) document += str("%s%s\r\n", format_arg_cstr(blanks), format_arg_str(line));
        document += str("</%s>", format_arg_cstr(root));
        csta_send_to_monitor(monitor, document);
    }
}

// The name is printed raw as opening and closing tag and must therefore be a fixed element name.
// The Call-ID and the device are variable texts and go through the escaping %m.
str connection(const char* name, const str& call_id, const str& device) {
    return str("<%s><callID>%m</callID><deviceID>%m</deviceID></%s>", format_arg_cstr(name), format_arg_str(call_id),
               format_arg_str(device), format_arg_cstr(name));
}

str identifier(const char* name, const str& device) {
    return str("<%s><deviceIdentifier>%m</deviceIdentifier></%s>", format_arg_cstr(name), format_arg_str(device),
               format_arg_cstr(name));
}

str element(const char* name, const str& text) {
    return str("<%s>%m</%s>", format_arg_cstr(name), format_arg_str(text), format_arg_cstr(name));
}

// Ready markup for the delivered and established events, which report no redirecting device.
const char* const not_known = "<lastRedirectionDevice><notKnown /></lastRedirectionDevice>";

}  // namespace

// No memory guards this event: a second call with the same Call-ID sends it again. The connection
// names each monitor's own device, while calling and called are the same in all documents.
void csta_originated_event(const id_set& monitors, const str& calling, const str& called, const str& call_id) {
    send_each(monitors, "OriginatedEvent", csta_namespace, true, [&](int32_t, const str& device) {
        return std::vector<str>{connection("originatedConnection", call_id, device),
                                identifier("callingDevice", calling), identifier("calledDevice", called),
                                str("<localConnectionInfo>connected</localConnectionInfo>"),
                                str("<cause>normal</cause>")};
    });
}

void csta_delivered_event(const id_set& monitors, const str& calling, const str& called, const str& call_id,
                          const str& local_info) {
    // The Call-ID is remembered before anything is sent and also when the monitor set is empty; a
    // later call with the same Call-ID then sends nothing.
    if (!remember(delivered_calls(), call_id, "DeliveredEvent")) return;
    send_each(monitors, "DeliveredEvent", csta_namespace, true, [&](int32_t, const str& device) {
        // The called party is the one that rings, so it fills both alertingDevice and
        // calledDevice.
        return std::vector<str>{connection("connection", call_id, device),
                                identifier("alertingDevice", called),
                                identifier("callingDevice", calling),
                                identifier("calledDevice", called),
                                str(not_known),
                                element("localConnectionInfo", local_info),
                                str("<cause>normal</cause>")};
    });
}

void csta_established_event(const id_set& monitors, const str& calling, const str& called, const str& call_id) {
    // Keeps the order of events for a call answered without a delivered report: monitors get
    // DeliveredEvent with "ringing", then EstablishedEvent. This test has to precede the
    // established memory's own check, and the nested call records the Call-ID as delivered.
    if (delivered_calls().count(call_id) == 0) csta_delivered_event(monitors, calling, called, call_id, str("ringing"));
    if (!remember(established_calls(), call_id, "EstablishedEvent")) return;
    send_each(monitors, "EstablishedEvent", csta_namespace, true, [&](int32_t, const str& device) {
        return std::vector<str>{connection("establishedConnection", call_id, device),
                                identifier("answeringDevice", called),
                                identifier("callingDevice", calling),
                                identifier("calledDevice", called),
                                str(not_known),
                                str("<localConnectionInfo>connected</localConnectionInfo>"),
                                str("<cause>normal</cause>")};
    });
}

void csta_connection_cleared_event(const id_set& monitors, const str& call_id) {
    // Sent without asking the memories, so a call that was never reported as delivered or
    // established is still reported as cleared. The monitored device itself is named as the
    // releasing one.
    send_each(monitors, "ConnectionClearedEvent", csta_namespace, true, [&](int32_t, const str& device) {
        return std::vector<str>{connection("droppedConnection", call_id, device),
                                identifier("releasingDevice", device),
                                str("<localConnectionInfo>null</localConnectionInfo>"),
                                str("<cause>normalClearing</cause>")};
    });
    // After this the same Call-ID can be reported anew. Erasing an absent Call-ID does nothing; a
    // call that never comes here can leave only through the sweep in remember.
    established_calls().erase(call_id);
    delivered_calls().erase(call_id);
}

void csta_held_event(const id_set& monitors, const str& call_id) {
    send_each(monitors, "HeldEvent", csta_namespace, false, [&](int32_t, const str& device) {
        return std::vector<str>{connection("heldConnection", call_id, device), identifier("holdingDevice", device),
                                str("<cause>normal</cause>")};
    });
}

void csta_retrieved_event(const id_set& monitors, const str& call_id) {
    send_each(monitors, "RetrievedEvent", csta_namespace, false, [&](int32_t, const str& device) {
        return std::vector<str>{connection("retrievedConnection", call_id, device),
                                identifier("retrievingDevice", device), str("<cause>consultation</cause>")};
    });
}

void csta_do_not_disturb_event(const id_set& monitors, const str& on) {
    // The state is a text and not a flag: it is escaped and copied in as the caller gave it.
    send_each(monitors, "DoNotDisturbEvent", csta_namespace, true, [&](int32_t, const str& device) {
        return std::vector<str>{element("device", device), element("doNotDisturbOn", on)};
    });
}

void csta_forwarding_event(const id_set& monitors, const str& type, const str& status, const str& to,
                           int32_t ring_count) {
    send_each(monitors, "ForwardingEvent", csta_namespace, true, [&](int32_t, const str& device) {
        std::vector<str> lines{identifier("device", device), element("forwardingType", type),
                               element("forwardStatus", status), element("forwardTo", to)};
        // For other types ring_count is ignored, which is why csta_notify_feature_change can pass
        // 0 for forwardImmediate and forwardBusy.
        if (type == "forwardNoAns") lines.push_back(str("<ringCount>%d</ringCount>", format_arg_int(ring_count)));
        return lines;
    });
}

void csta_out_of_service_event(const id_set& monitors) {
    send_each(monitors, "OutOfServiceEvent", csta_namespace, true,
              [&](int32_t, const str& device) { return std::vector<str>{identifier("device", device)}; });
}

void csta_back_in_service_event(const id_set& monitors) {
    send_each(monitors, "BackInServiceEvent", csta_namespace, true,
              [&](int32_t, const str& device) { return std::vector<str>{identifier("device", device)}; });
}

void csta_dtmf_detected_event(int32_t node, int32_t call, const str& digits) {
    // The caller knows the call by its row id in the call objects; the event needs the text in
    // that row's "id" column.
    str call_id = memory_table(table_id::cobjs).get(call, str("id"));
    id_set monitors = csta_monitors_of_account(node);
    log_domain_message(log_category::csta, 5, account_domain(node), "DTMF %s %s (%d)", format_arg_str(call_id),
                       format_arg_str(digits), format_arg_int(static_cast<int32_t>(monitors.size())));
    send_each(monitors, "DtmfDetectedEvent", csta_ed3_namespace, true, [&](int32_t, const str& device) {
        return std::vector<str>{connection("overConnection", call_id, device), element("dtmfChar", digits)};
    });
}

void csta_stop_event_report(const id_set& monitors, const str& call_id) {
    db_table& table = csta_monitor_table();
    // The lambda below changes the table as well as reading it. This relies on send_each running
    // it exactly once per monitor; a second run would find the message already empty.
    send_each(monitors, "StopEvent", csta_ed3_namespace, true, [&](int32_t monitor, const str& device) {
        str message = table.get(monitor, str("m"));
        // Cleared before it is sent: one StopEvent per message.
        table.set(monitor, str("m"), str(), db_write::none);
        return std::vector<str>{connection("connection", call_id, device), element("message", message),
                                str("<cause>End of Message Detected</cause>")};
    });
}

str csta_statistics() {
    // The sizes are cast to 32 bits because %d takes an int32_t argument here.
    return str("{\"table:\":%d,\"delivered:\":%d,\"established:\":%d}",
               format_arg_int(static_cast<int32_t>(csta_monitor_table().row_count())),
               format_arg_int(static_cast<int32_t>(delivered_calls().size())),
               format_arg_int(static_cast<int32_t>(established_calls().size())));
}
