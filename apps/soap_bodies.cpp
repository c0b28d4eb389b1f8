// The outgoing SOAP and JSON bodies (see the header).
#include "apps/soap_bodies.h"

#include "channel/message.h"
#include "core/escape.h"
#include "core/format.h"

namespace {

// Only the elements that have a value are sent.
str sb_optional_element(const char* name, const str& value) {
    if (value.empty()) return str();
    return str("<%s>%s</%s>", format_arg_cstr(name), format_arg_str(xml_escape(value)), format_arg_cstr(name));
}

}  // namespace

str soap_ivr_input_request(const str& call_id, const str& output, const str& from, const str& to, const str& address) {
    return soap_envelope(
        str("<sns:IVRInput><CallID>%s</CallID><Output>%s</Output><From>%s</From><To>%s</To>"
            "<IpAdr>%s</IpAdr></sns:IVRInput>",
            format_arg_str(xml_escape(call_id)), format_arg_str(xml_escape(output)), format_arg_str(xml_escape(from)),
            format_arg_str(xml_escape(to)), format_arg_str(xml_escape(address))));
}

str soap_acd_welcome_request(const str& group_name, const acd_event& event) {
    str element("<CallID>%s</CallID><From>%s</From><To>%s</To><Duration>%d</Duration><State>%s</State>",
                format_arg_str(xml_escape(event.call_id)), format_arg_str(xml_escape(event.from)),
                format_arg_str(xml_escape(event.to)), format_arg_int(event.duration),
                format_arg_str(xml_escape(event.state)));
    element += sb_optional_element("Extension", event.extension);
    element += sb_optional_element("Agent", event.agent);
    element += sb_optional_element("Reason", event.reason);
    return soap_envelope(str("<sns:ACDWelcome><Queue>%s</Queue><Element>%s</Element></sns:ACDWelcome>",
                             format_arg_str(xml_escape(group_name)), format_arg_str(element)));
}

str acd_event_json(const str& group_name, const acd_event& event) {
    return str(
        "{\"acd\":%j,\"callid\":%j,\"from\":%j,\"to\":%j,\"duration\":%d,\"state\":%j,\"extension\":%j,"
        "\"agent\":%j,\"reason\":%j}",
        format_arg_str(group_name), format_arg_str(event.call_id), format_arg_str(event.from), format_arg_str(event.to),
        format_arg_int(event.duration), format_arg_str(event.state), format_arg_str(event.extension),
        format_arg_str(event.agent), format_arg_str(event.reason));
}
