/*
 * Starts and stops CSTA monitors for application sessions and delivers events to them. A start
 * ties a new table row to the web session and the account; csta_send_to_monitor later follows the
 * row back to the session, from there to its socket and connection, and sends the framed event or
 * queues it. Nothing is kept for a monitor whose session or connection is gone: the event is
 * logged or silently dropped, and the row stays.
 */
#include "interfaces/csta/csta_monitors.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "interfaces/csta/csta_reading.h"
#include "interfaces/csta/csta_rights.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// The active-calls line of a MonitorStart response.
str active_calls(int32_t account) {
    str items;
    // The two kinds keep their calls in different tables: an IVR node in the call objects, an
    // extension in the legs, where the Call-ID is "cid". Any other account, or one without calls,
    // gives an empty activeCalls element.
    if (account_is_ivr_node(account)) {
        db_table& calls = memory_table(table_id::cobjs);
        for (int call : calls.select(str("iu"), str(account, 0)))
            items += str("<call>%m</call>", format_arg_str(calls.get(call, str("id"))));
    } else if (account_is_extension(account)) {
        db_table& legs = memory_table(table_id::legs);
        for (int leg : legs.select(str("ext"), str(account, 0)))
            items += str("<call>%m</call>", format_arg_str(legs.get(leg, str("cid"))));
    }
    return str("  <activeCalls>%s</activeCalls>\r\n", format_arg_str(items));
}

// A line of delivery with the event attached; `line()` runs only when the
// level passes.
template <class F>
void log_delivery(int level, F line, const str& event) {
    // The outer lambda delays both the line and the copy of the event text until the level is
    // known to pass.
    log_attached_lazy(log_category::csta, level, [&] { return log_attached_line{line(), event}; });
}

}  // namespace

// calls goes in unescaped: it is either empty or the complete line from active_calls with its own
// line end.
str csta_monitor_start_response(int32_t monitor, const str& calls) {
    return str("%s<MonitorStartResponse xmlns=\"%s\" xmlns:xsi=\"%s\">\r\n  <monitorCrossRefID>%d</monitorCrossRefID>\r\n"
               "  <actualMonitorMediaClass>\r\n    <voice>true</voice>\r\n    <im>true</im>\r\n"
               "  </actualMonitorMediaClass>\r\n%s</MonitorStartResponse>",
               format_arg_cstr(xml_declaration), format_arg_cstr(csta_session_namespace),
               format_arg_cstr(xml_schema_instance_namespace), format_arg_int(monitor), format_arg_str(calls));
}

str csta_monitor_stop_response() {
    return str("%s<MonitorStopResponse xmlns=\"%s\" xmlns:xsi=\"%s\" />", format_arg_cstr(xml_declaration),
               format_arg_cstr(csta_session_namespace), format_arg_cstr(xml_schema_instance_namespace));
}

void csta_monitor_start(csta_request& request) {
    csta_element element(request.content);
    // deviceobject is looked up inside monitorobject, hence the second csta_element around the
    // inner content.
    str device = csta_device_name(csta_element(element.content("monitorobject")).text("deviceobject"));
    // Compared in lower case, so "True" asks for the active calls too; a missing or other value
    // leaves their line out of the response.
    bool report = element.content("reportstatus").to_lower() == "true";
    int32_t account = find_account(request.domain, device);
    if (account == 0) {
        log_domain_message(log_category::csta, 6, request.domain, "Monitor Start Request failed for device obj=%s",
                           format_arg_str(device));
        request.response = csta_error_response(request.header, str("invalidMonitorObject"));
        return;
    }
    if (!csta_may_act_on(request.user, account)) {
        log_domain_message(log_category::app, 6, request.domain,
                           "MonitorStart request failed because %s does not have permission to monitor %s",
                           format_arg_str(account_address(request.user)), format_arg_str(device));
        request.response = csta_error_response(request.header, str("privilegeViolation"));
        return;
    }
    const str& session = request.connection.session_id;
    db_table& monitors = csta_monitor_table();
    // A repeated start replaces the session's earlier monitor of this account. Without this the
    // session would get each event twice, and it must use the new monitorCrossRefID from now on.
    monitors.delete_rows(monitors.select2(str("u"), str(account, 0), str("i"), session));
    int32_t monitor = monitors.new_row(false);
    // The session id is the key that csta_send_to_monitor looks up in the session map, so it has
    // to be stored exactly as the map has it.
    monitors.set(monitor, str("i"), session, db_write::none);
    monitors.set(monitor, str("u"), str(account, 0), db_write::none);
    monitors.set(monitor, str("d"), device, db_write::none);
    log_domain_message(log_category::csta, 8, request.domain, "Add monitor %s %s", format_arg_str(device),
                       format_arg_str(session));
    request.response =
        csta_reply(request.header, csta_monitor_start_response(monitor, report ? active_calls(account) : str()));
}

void csta_monitor_stop(csta_request& request) {
    int32_t monitor = csta_element(request.content).text("monitorcrossrefid").to_int();
    db_table& monitors = csta_monitor_table();
    int32_t account = monitors.get(monitor, str("u")).to_int();
    // A monitor of another domain gets the same answer as a missing one. Domain 0 is refused by
    // itself, as it would otherwise match an account whose domain is also 0.
    if (!monitors.exists(monitor) || account_domain(account) != request.domain || request.domain == 0) {
        request.response = csta_error_response(request.header, str("invalidMonitorCrossRefID"));
        return;
    }
    monitors.delete_row(monitor);
    request.response = csta_reply(request.header, csta_monitor_stop_response());
}

void csta_send_to_monitor(int32_t monitor, const str& event) {
    log_delivery(8, [&] { return str("Sending to monitor ID %d", format_arg_int(monitor)); }, event);
    str session_id = csta_monitor_session(monitor);
    // An empty session id means that there is no such monitor row, for instance after a stop.
    if (session_id.empty()) {
        log_delivery(
            8, [&] { return str("Could not find session id for monitor id %d", format_arg_int(monitor)); }, event);
        return;
    }
    auto session = session_map().find(session_id);
    if (session == session_map().end()) {
        log_delivery(
            5, [&] { return str("No session for sending CSTA content to session id %s", format_arg_str(session_id)); },
            event);
        return;
    }
    auto socket = session->second.properties.find(str("tcp_socket"));
    // A session without a tcp_socket property counts as connection 0 and is left without a log
    // line.
    int32_t connection_id = socket == session->second.properties.end() ? 0 : socket->second.to_int();
    if (connection_id <= 0) return;
    str frame = csta_frame_message(str(event_invoke_id), event);
    if (frame.empty()) return;
    auto connection = connection_map().find(connection_id);
    if (connection == connection_map().end()) {
        log_message(log_category::csta, 5, "Could not find socket %d", format_arg_int(connection_id));
        return;
    }
    http_request& c = connection->second;
    // While the flag is set the frame waits in csta_pending, so it does not cut into the exchange
    // in progress. This function only appends; the queue has to be sent by the code that ends the
    // processing.
    if (c.csta_processing) {
        c.csta_pending.push_back(frame);
        return;
    }
    c.send(frame);
    // Asked after the send, so it only decides which line is logged; the frame has already been
    // handed over.
    if (c.is_slowed_down())
        log_message(log_category::csta, 5, "Output suspended");
    else
        log_delivery(7, [&] { return str("Send %d bytes", format_arg_int(frame.length())); }, frame);
}
