// Control-side posters of recording, packet capture and fax.
#include "channel/record_posters.h"

#include <map>

#include "channel/audio_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/setting_list.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {
// The end command carries only the conference number, so whatever the caller needs at the end of a
// recording has to be kept here from its start. The start is wall-clock time in milliseconds,
// taken when the command was posted and not when the server half opened the file.
struct conference_recording {
    uint64_t start_ms = 0;
    str format;
    str destination;
};

// Conference number -> its running recording; one per conference.
std::map<int32_t, conference_recording>& conference_recordings() {
    // Built on first use and changed without a lock of its own, so callers must hold the control
    // half's run mutex.
    static std::map<int32_t, conference_recording> recordings;
    return recordings;
}

// Item 48 of a recording that starts: the setting, when above 0.
void write_recording_limit(msg_writer& w, const str& destination) {
    // An empty destination starts no recording, so no limit goes with it and the setting is not
    // even read.
    if (destination.empty()) return;
    str limit;
    ctrl_read_registry(setting_max_rec_duration, limit);
    if (limit.to_int() > 0) w.number(msg_tag::duration, limit.to_int());
}

// Starts capture on one leg under a name that is already known. It does no lookup, so
// `call_pcap_name` can use it for the other legs without coming back to itself.
void post_capture(const str& port, int32_t call, const str& name) {
    msg_writer w;
    w.open(srv_command::soap_set_pcap);
    w.text(msg_tag::port, port);
    w.number(msg_tag::capture_id, call);
    w.text(msg_tag::file_prefix, name);
    pbxsrv_post(w.take());
}
}  // namespace

void post_set_recording(const str& port, const str& tag, const str& destination, const str& format, bool append,
                        const str& audio) {
    msg_writer w;
    w.open(srv_command::soap_set_recording);
    w.text(msg_tag::port, port);
    w.text(msg_tag::record_name, tag);
    w.text(msg_tag::record_format, format);
    w.text(msg_tag::path, destination);
    write_recording_limit(w, destination);
    w.flag(msg_tag::append, append);
    // The command carries the resolved list, while the call below gets the names as the caller
    // gave them.
    if (!audio.empty()) w.text(msg_tag::play_list, resolve_audio_names(port, audio));
    // This goes through the audio path, not straight to `pbxsrv_post`, because the command may
    // have to wait for its files. It can therefore reach the queue later than a command posted
    // after it.
    post_audio_message(port, audio, w.take());
}

void post_set_conf_recording(int32_t conference, const str& tag, const str& destination, const str& format,
                             bool append) {
    msg_writer w;
    w.open(srv_command::soap_set_conf_recording);
    w.number(msg_tag::mix_number, conference);
    w.text(msg_tag::record_name, tag);
    w.text(msg_tag::record_format, format);
    w.text(msg_tag::path, destination);
    write_recording_limit(w, destination);
    w.flag(msg_tag::append, append);
    pbxsrv_post(w.take());
    // Assignment replaces an earlier entry: starts at 1000 and 5000 for one conference leave 5000,
    // and the later end hands back 5000 with the second format and destination.
    conference_recordings()[conference] = conference_recording{now_ms(), format, destination};
}

// The out arguments change only when a recording is remembered, so the caller must set them
// beforehand to tell the two outcomes apart.
void post_end_conf_recording(int32_t conference, uint64_t& start_ms, str& format, str& destination) {
    auto it = conference_recordings().find(conference);
    if (it == conference_recordings().end()) return;
    start_ms = it->second.start_ms;
    format = it->second.format;
    destination = it->second.destination;
    // The three values are copied first because erasing invalidates `it`. With the entry gone, a
    // second end for this conference posts nothing.
    conference_recordings().erase(it);
    msg_writer w;
    w.open(srv_command::soap_end_conf_recording);
    w.number(msg_tag::mix_number, conference);
    pbxsrv_post(w.take());
}

// Uses `count` because indexing the map would insert an empty entry and make the conference look
// recorded from then on.
bool conf_recording_active(int32_t conference) { return conference_recordings().count(conference) != 0; }

void post_set_mute_recording(const str& port, bool muted) {
    msg_writer w;
    w.open(srv_command::soap_set_mute_recording);
    w.text(msg_tag::port, port);
    w.flag(msg_tag::mute, muted);
    pbxsrv_post(w.take());
}

void post_change_record_filename(const str& port, const str& tag, const str& destination) {
    msg_writer w;
    w.open(srv_command::soap_change_record_filename);
    w.text(msg_tag::port, port);
    w.text(msg_tag::record_name, tag);
    w.text(msg_tag::path, destination);
    pbxsrv_post(w.take());
}

str make_pcap_name() {
    // `now_ms` gives milliseconds and the conversion takes whole seconds, so the remainder is
    // dropped. A local time of 7 March 2024, 09:05:42 gives "pcap/20240307/0905".
    local_time t = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), system_timezone());
    return str("pcap/%04d%02d%02d/%02d%02d", format_arg_int(t.year), format_arg_int(t.month),
               format_arg_int(t.day), format_arg_int(t.hour), format_arg_int(t.minute));
}

str call_pcap_name(int32_t call, const str& port) {
    db_table& calls = memory_table(table_id::cobjs);
    str name = calls.get(call, str("pcap"));
    if (!name.empty()) return name;
    name = make_pcap_name();
    // Stored before any leg is told, so a later call for this call object returns at the check
    // above and the other legs are started only once.
    calls.set(call, str("pcap"), name, db_write::notify);
    db_table& legs = memory_table(table_id::legs);
    for (int leg : legs.select(str("ref"), str(call, 0))) {
        str cid = legs.get(leg, str("cid"));
        // The caller's own leg is skipped because `post_call_pcap` posts that command itself;
        // including it here would start the same leg twice.
        if (cid != port) post_capture(cid, call, name);
    }
    return name;
}

void post_call_pcap(const str& port, int32_t call) {
    msg_writer w;
    w.open(srv_command::soap_set_pcap);
    w.text(msg_tag::port, port);
    w.number(msg_tag::capture_id, call);
    // This may post commands for other legs while `w` is still being built. For call 12 with legs
    // a, b and c, the first request for a queues b, c and then a; a later one for b finds the name
    // and queues b alone. At 0 or below there is no lookup and no name, but the capture id is
    // still sent.
    if (call > 0) w.text(msg_tag::file_prefix, call_pcap_name(call, port));
    pbxsrv_post(w.take());
}

void post_fax_detection(const str& port, bool on) {
    msg_writer w;
    w.open(srv_command::soap_fax_detection);
    w.text(msg_tag::port, port);
    // The same item carries the T.38 choice in `post_start_t38`; the command decides which meaning
    // applies.
    w.flag(msg_tag::fax_on, on);
    pbxsrv_post(w.take());
}

void post_start_t38(const str& port, const str& file, bool answer_tone, bool t38) {
    msg_writer w;
    w.open(srv_command::ssoap_start_t38);
    w.text(msg_tag::port, port);
    w.text(msg_tag::path, file);
    // Without the tone the item is absent, not empty, whereas the T.38 flag below is written in
    // both states.
    if (answer_tone) w.text(msg_tag::answer_tone, "ced");
    w.flag(msg_tag::fax_on, t38);
    pbxsrv_post(w.take());
}

void post_add_fax_page(const str& port, const str& page, int32_t pages) {
    msg_writer w;
    w.open(srv_command::soap_add_fax_page);
    w.text(msg_tag::port, port);
    w.text(msg_tag::body, page);
    // The count is sent as the caller gives it; nothing here compares it with the page data.
    w.number(msg_tag::page_count, pages);
    pbxsrv_post(w.take());
}
