// The recording metadata document (recording_metadata.h).
#include "media/recording_metadata.h"

#include "core/escape.h"
#include "core/format.h"
#include "core/time_zone.h"

str recording_time_text(uint32_t unix_time) {
    local_time t = get_localtime3(unix_time, str("GMT"));
    return str("%04d-%02d-%02dT%02d:%02d:%02dZ", format_arg_int(t.year), format_arg_int(t.month),
               format_arg_int(t.day), format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second));
}

str recording_metadata_xml(const recording_metadata& m) {
    str body;
    if (!m.start_time.empty()) body += str("  <start-time>%s</start-time>\n", format_arg_str(xml_escape(m.start_time)));
    body += str("  <session session_id=\"%s\">\n  </session>\n", format_arg_str(xml_escape(m.session_id)));
    for (const recording_participant& p : m.participants) {
        body += str("  <participant participant_id=\"%s\">\n", format_arg_str(xml_escape(p.participant_id)));
        for (const auto& [aor, name] : p.name_ids)
            body += str("    <nameID aor=\"%s\"><name>%s</name></nameID>\n", format_arg_str(xml_escape(aor)),
                        format_arg_str(xml_escape(name)));
        body += str("  </participant>\n");
    }
    return str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<recording xmlns=\"urn:ietf:params:xml:ns:recording:1\">\n"
               "  <datamode>complete</datamode>\n") +
           body + str("</recording>");
}
