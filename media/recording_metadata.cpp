// The recording metadata document (recording_metadata.h).
#include "media/recording_metadata.h"

#include "core/format.h"
#include "core/time_zone.h"

namespace {

// One child line "    <name>text</name>".
void child(str& out, const char* name, const str& text) {
    out += str("    <%s>%m</%s>\n", format_arg_str(str(name)), format_arg_str(text), format_arg_str(str(name)));
}
// The same, only for a text that is set.
void optional_child(str& out, const char* name, const str& text) {
    if (!text.empty()) child(out, name, text);
}

str association_times(const str& associate, const str& disassociate) {
    str children;
    optional_child(children, "associate-time", associate);
    optional_child(children, "disassociate-time", disassociate);
    return children;
}

}  // namespace

str recording_time_text(uint32_t unix_time) {
    local_time t = get_localtime3(unix_time, str("GMT"));
    return str("%04d-%02d-%02dT%02d:%02d:%02dZ", format_arg_int(t.year), format_arg_int(t.month), format_arg_int(t.day),
               format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second));
}

str recording_metadata_xml(const recording_metadata& m) {
    str body;
    if (!m.start_time.empty()) body += str("  <start-time>%m</start-time>\n", format_arg_str(m.start_time));
    if (!m.end_time.empty()) body += str("  <end-time>%m</end-time>\n", format_arg_str(m.end_time));
    for (const recording_group& g : m.groups)
        body += str("  <group group_id=\"%m\">\n%s  </group>\n", format_arg_str(g.group_id),
                    format_arg_str(association_times(g.associate_time, g.disassociate_time)));
    str session;
    for (const str& id : m.session.sip_session_ids) child(session, "sipSessionID", id);
    for (const str& reason : m.session.reasons) child(session, "reason", reason);
    optional_child(session, "group-ref", m.session.group_ref);
    optional_child(session, "start-time", m.session.start_time);
    optional_child(session, "stop-time", m.session.stop_time);
    body += str("  <session session_id=\"%m\">\n%s  </session>\n", format_arg_str(m.session.session_id),
                format_arg_str(session));
    for (const recording_participant& p : m.participants) {
        str names;
        for (const auto& [aor, name] : p.name_ids)
            names +=
                str("    <nameID aor=\"%m\"><name>%m</name></nameID>\n", format_arg_str(aor), format_arg_str(name));
        body += str("  <participant participant_id=\"%m\">\n%s  </participant>\n", format_arg_str(p.participant_id),
                    format_arg_str(names));
    }
    for (const recording_stream& s : m.streams) {
        str label;
        optional_child(label, "label", s.label);
        body += str("  <stream stream_id=\"%m\" session_id=\"%m\">\n%s  </stream>\n", format_arg_str(s.stream_id),
                    format_arg_str(s.session_id), format_arg_str(label));
    }
    for (const session_recording_assoc& a : m.session_recording_assocs)
        body +=
            str("  <sessionrecordingassoc session_id=\"%m\">\n%s  </sessionrecordingassoc>\n",
                format_arg_str(a.session_id), format_arg_str(association_times(a.associate_time, a.disassociate_time)));
    for (const participant_session_assoc& a : m.participant_session_assocs)
        body +=
            str("  <participantsessionassoc participant_id=\"%m\" session_id=\"%m\">\n%s"
                "  </participantsessionassoc>\n",
                format_arg_str(a.participant_id), format_arg_str(a.session_id),
                format_arg_str(association_times(a.associate_time, a.disassociate_time)));
    for (const participant_stream_assoc& a : m.participant_stream_assocs) {
        str streams;
        for (const str& sent : a.send) child(streams, "send", sent);
        for (const str& received : a.recv) child(streams, "recv", received);
        body += str("  <participantstreamassoc participant_id=\"%m\">\n%s  </participantstreamassoc>\n",
                    format_arg_str(a.participant_id), format_arg_str(streams));
    }
    return str(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<recording xmlns=\"urn:ietf:params:xml:ns:recording:1\">\n"
        "  <datamode>complete</datamode>\n%s</recording>",
        format_arg_str(body));
}
