#include "billing/leg_cdr_documents.h"

#include <vector>

#include "accounts/account_names.h"
#include "billing/cdr_delivery_log.h"
#include "billing/cdr_times.h"
#include "billing/installation_id.h"
#include "channel/message.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "net/http_message.h"
#include "net/webclient.h"
#include "system/email_services.h"
#include "system/target_settings.h"

namespace {

str compact_utc(const str& time) { return cdr_compact_time(cdr_whole_seconds(time), str()); }

// A milliseconds text rounded to whole seconds.
str seconds_text(const str& ms) { return str((ms.to_int() + 500) / 1000, 0); }

int64_t connected_seconds(const leg_cdr& r) {
    return static_cast<int64_t>(cdr_whole_seconds(r.end)) - static_cast<int64_t>(cdr_whole_seconds(r.connect));
}

str joined(const std::vector<str>& items) {
    str out;
    for (const str& item : items) {
        if (!out.empty()) out.append(' ');
        out += item;
    }
    return out;
}

void element(str& out, const char* name, const str& text) {
    out += str("<%s>%m</%s>", format_arg_cstr(name), format_arg_str(text), format_arg_cstr(name));
}

void json_member(str& out, const char* name, const str& value, bool last = false) {
    out += str("\"%s\":%j", format_arg_cstr(name), format_arg_str(value));
    out += last ? "}" : ",\r\n";
}

void ignore_answer(const str&, const str&, const str&, int32_t, const str&, const http_header_list&) {}

void post_leg_document(const leg_cdr& r, const str& url, const str& document, const http_header_list& headers,
                       int32_t attempts) {
    str scheme, host, path;
    split_url(url, scheme, host, path);
    log_cdr_delivery(r.domain, str("SOAP: Store CDR in %s", format_arg_str(url)), document);
    webclient::send(r.domain, str(r.call, 0), scheme, host, path, str("POST"), document, headers, ignore_answer,
                    attempts, is_guarded_host(host));
}

}  // namespace

str soap_leg_cdr_document(const leg_cdr& r) {
    str zone = domain_timezone(r.domain);
    str body("<sns:CDR>");
    element(body, "PrimaryCallID", r.primary_call_id);
    element(body, "CallID", r.call_id);
    element(body, "From", r.from);
    element(body, "To", r.to);
    element(body, "Direction", r.direction);
    element(body, "Type", r.call_type);
    if (!r.ivr_user.empty()) element(body, "AccountNumber", account_address(r.ivr_user.to_int()));
    element(body, "RemoteParty", r.remote);
    element(body, "LocalParty", r.local);
    element(body, "TrunkName", r.trunk_name);
    element(body, "TrunkID", r.trunk);
    if (!r.cost.empty()) element(body, "Cost", r.cost);
    if (!r.cmc.empty()) element(body, "CMC", r.cmc);
    element(body, "Domain", domain_name(r.domain));
    element(body, "LocalTime", cdr_compact_time(cdr_whole_seconds(r.start), zone));
    element(body, "TimeStart", compact_utc(r.start));
    if (!r.ring_ms.empty()) element(body, "RingDuration", seconds_text(r.ring_ms));
    if (!r.hold_ms.empty()) element(body, "HoldDuration", seconds_text(r.hold_ms));
    if (r.extension != 0) element(body, "Extension", account_address(r.extension));
    if (!r.connect.empty()) {
        element(body, "TimeConnected", compact_utc(r.connect));
        element(body, "DurationHHMMSS", cdr_hhmmss(connected_seconds(r)));
        element(body, "Duration", str(static_cast<int32_t>(connected_seconds(r)), 0));
    }
    element(body, "TimeEnd", compact_utc(r.end));
    if (!r.source.empty()) element(body, "IPAdr", r.source);
    if (!r.idle.empty()) element(body, "IdleDuration", r.idle);
    if (!r.recording_files.empty()) element(body, "RecordLocation", joined(r.recording_files));
    element(body, "RecordingId", joined(r.recording_ids));
    if (!r.recording_groups.empty()) element(body, "RecordUser", joined(r.recording_groups));
    if (!r.quality_report.empty()) element(body, "Quality", r.quality_report);
    body += "</sns:CDR>";
    return soap_envelope(body);
}

str json_leg_cdr_document(const leg_cdr& r) {
    str zone = domain_timezone(r.domain);
    str out("{\"action\":\"call-data-record\",\r\n");
    json_member(out, "System", installation_digest());
    json_member(out, "PrimaryCallID", r.primary_call_id);
    json_member(out, "CallID", r.call_id);
    json_member(out, "From", r.from);
    json_member(out, "To", r.to);
    json_member(out, "Direction", r.direction);
    json_member(out, "RemoteParty", r.remote);
    json_member(out, "LocalParty", r.local);
    json_member(out, "TrunkName", r.trunk_name);
    json_member(out, "TrunkID", r.trunk);
    json_member(out, "Cost", r.cost);
    json_member(out, "CMC", r.cmc);
    json_member(out, "Domain", domain_name(r.domain));
    json_member(out, "TimeStart", cdr_date_time(cdr_whole_seconds(r.start), str()));
    json_member(out, "TimeConnected", cdr_date_time(cdr_whole_seconds(r.connect), str()));
    json_member(out, "TimeEnd", cdr_date_time(cdr_whole_seconds(r.end), str()));
    json_member(out, "LocalTime", cdr_date_time(cdr_whole_seconds(r.start), zone));
    json_member(out, "DurationHHMMSS", cdr_hhmmss(r.duration));
    json_member(out, "Duration", str(r.duration, 0));
    json_member(out, "RecordLocation", joined(r.recording_files));
    out += str("\"RecordIds\":[%j],\r\n", format_arg_str(joined(r.recording_ids)));
    json_member(out, "RecordUsers", joined(r.recording_groups));
    json_member(out, "Type", r.call_type);
    json_member(out, "Extension", account_name(r.extension));
    json_member(out, "ExtensionName", account_display_name(r.extension));
    json_member(out, "IdleDuration", r.idle);
    json_member(out, "RingDuration", seconds_text(r.ring_ms));
    json_member(out, "HoldDuration", seconds_text(r.hold_ms));
    json_member(out, "IvrDuration", seconds_text(r.wait_ms));
    json_member(out, "AccountNumber", account_name(r.ivr_user.to_int()));
    json_member(out, "IPAdr", r.source);
    json_member(out, "Quality", r.quality_report, true);
    return out;
}

str leg_cdr_mail_body(const leg_cdr& r, int32_t mos_threshold) {
    str out;
    if (r.mos < mos_threshold) out += "Alert: true\r\n";
    out +=
        str("From: %s\r\nTo: %s\r\nPrimary-CID: %s\r\nCall-ID: %s\r\nDirection: %s\r\nType: %s\r\nRemote: "
            "%s\r\nLocal: %s\r\nTrunkName: %s\r\nTrunkID: %s\r\nDomain: %s\r\nLocalTime: %s\r\nStart: %s\r\n",
            format_arg_str(r.from), format_arg_str(r.to), format_arg_str(r.primary_call_id), format_arg_str(r.call_id),
            format_arg_str(r.direction), format_arg_str(r.call_type), format_arg_str(r.remote), format_arg_str(r.local),
            format_arg_str(r.trunk_name), format_arg_str(r.trunk), format_arg_str(domain_name(r.domain)),
            format_arg_str(cdr_compact_time(cdr_whole_seconds(r.start), domain_timezone(r.domain))),
            format_arg_str(compact_utc(r.start)));
    if (!r.connect.empty()) {
        int64_t seconds = connected_seconds(r);
        out += str("Connect: %s\r\nDurationHHMMSS: %s\r\nDurationSec: %d\r\n", format_arg_str(compact_utc(r.connect)),
                   format_arg_str(cdr_hhmmss(seconds)), format_arg_int(static_cast<int32_t>(seconds)));
    }
    out += str("End: %s\r\n", format_arg_str(compact_utc(r.end)));
    const std::pair<const char*, str> optional[] = {
        {"AccountNumber", r.ivr_user},
        {"Cost", r.cost},
        {"IPAdr", r.source},
        {"RecordLocation", joined(r.recording_files)},
        {"RecordUsers", joined(r.recording_groups)},
        {"RecordAgents", joined(r.recording_extensions)},
        {"CMC", r.cmc},
    };
    for (const auto& [name, value] : optional)
        if (!value.empty()) out += str("%s: %s\r\n", format_arg_cstr(name), format_arg_str(value));
    return out;
}

void post_soap_leg_cdr(const leg_cdr& record, const str& scheme, const str& rest) {
    bool secure = scheme == "https" || scheme == "soaps";
    http_header_list headers;
    headers.add(str("SOAPAction"), str("Trunk-CDR"));
    headers.add(str("Content-Type"), str("text/xml"));
    post_leg_document(record, str(secure ? "https://" : "http://") + rest, soap_leg_cdr_document(record), headers, 1);
}

void post_json_leg_cdr(const leg_cdr& record, const str& scheme, const str& rest) {
    http_header_list headers;
    headers.add(str("Content-Type"), str("application/json"));
    post_leg_document(record, str(scheme == "jsons" ? "https://" : "http://") + rest, json_leg_cdr_document(record),
                      headers, 10);
}

void mail_leg_cdr(const leg_cdr& record, const str& rest, int32_t mos_threshold) {
    const email_services& mail = email_hooks();
    if (!mail.send_email_to_address) return;
    email_header_list headers;
    email_set_header(str("Content-Type"), str("text/plain"), headers, true);
    email_set_header(str("Subject"), str("Trunk CDR for call with %s", format_arg_str(record.remote)), headers, true);
    std::vector<email_attachment> report{{record.quality_report, str("cdr.txt"), str("text/plain")}};
    str body = leg_cdr_mail_body(record, mos_threshold);
    for (const str& recipient : split_words(rest, ';'))
        mail.send_email_to_address(record.domain, recipient, body, headers, report);
}
