// The call to a recording server (recorder_call.h).
#include "media/recorder_call.h"

#include <ctime>

#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/ringtone_header.h"
#include "media/rtp_sending.h"

recorder_call_services& recorder_call_services_to_install() {
    static recorder_call_services services;
    return services;
}

namespace {

// The destination text goes into a name-addr of the INVITE as it is; a byte
// that could end the URI or the header line is refused.
bool plain_destination(const str& destination) {
    for (int i = 0; i < destination.length(); ++i) {
        unsigned char c = static_cast<unsigned char>(destination.at(i));
        if (c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == '"') return false;
    }
    return destination.length() > 0;
}

// The URI and display name of `from`, with the tag given (none when empty).
name_addr party_of(const name_addr& from, const str& tag) {
    name_addr out = name_addr::from_uri(from.uri());
    if (!from.display_name().empty()) out.set_display_name(from.display_name());
    if (!tag.empty()) out.set_tag(tag);
    return out;
}

// One participant per recorded port: the port and the ports it sends its
// media to, in ascending index order, those in use.
void fill_metadata(recording_metadata& m, const str& call_id, const call_port& recorded) {
    m.start_time = recording_time_text(static_cast<uint32_t>(time(nullptr)));
    m.session.session_id = call_id;
    auto add = [&m](const call_port& p) {
        recording_participant who;
        who.participant_id = p.call_id;
        who.name_ids.emplace_back(p.remote_party.uri().to_string(), p.remote_party.display_name());
        m.participants.push_back(std::move(who));
    };
    add(recorded);
    for (int32_t i : recorded.peers)
        if (i >= 0 && i < call_port_count && !call_ports[static_cast<size_t>(i)].is_free())
            add(call_ports[static_cast<size_t>(i)]);
}

}  // namespace

void call_recording_server(call_port& recorded, const str& destination, int32_t max_seconds) {
    srv_run_mutex.must_own("soap_set_recording", 4);
    str scheme = destination.field(0, ':');
    const recorder_call_services& s = recorder_call_services_to_install();
    if (!plain_destination(destination) || s.new_call_id == nullptr) {
        log_message(log_category::media, 2, "Port %d: Recording destination %s refused",
                    format_arg_int(recorded.index), format_arg_str(destination));
        return;
    }
    str call_id = s.new_call_id();
    str tag(random_int() & 0x7FFFFFFF, 0);
    int32_t index = allocate_call_port(call_id, tag);
    if (index < 0 || index >= call_port_count) {
        log_message(log_category::general, 5, "Cannot allocate Call-ID %s", format_arg_str(call_id));
        if (recorded.domain > 0)
            log_domain_message_lazy(log_category::general, 5, static_cast<int32_t>(recorded.domain),
                                    [&] { return str("Cannot allocate Call-ID %s", format_arg_str(call_id)); });
        return;
    }
    call_port& r = call_ports[static_cast<size_t>(index)];
    r.prepare_dialog(call_id);
    r.set_max_duration(max_seconds);
    r.domain = recorded.domain;
    r.claimed = true;
    r.set_play_file(str(), false);
    r.set_conference(0);
    r.report_dtmf = false;
    r.play_loop = false;
    r.play_report_end = false;
    r.set_trunk(str());
    r.set_srtp_required(false);
    const ringtone_services& tones = ringtone_services_to_install();
    r.ringtone = tones.intercom_ringtone ? tones.intercom_ringtone() : str();
    r.hdr_diversion.clear();
    r.local_party = party_of(recorded.remote_party, tag);
    r.remote_party = party_of(recorded.local_party, str());
    if (scheme != "trunk") fill_metadata(r.recording_meta, call_id, recorded);
    str route = scheme == "trunk" ? str("<sip:%s>", format_arg_str(destination.mid(6)))
                                  : str("<%s>", format_arg_str(destination));
    r.set_initial_route({name_addr(route)}, str(), str());
    r.set_state_code(100, str("Trying"));
    start_sending(r);
    recorded.add_listener(index);
}
