// The server commands that link call ports, set what they play and record,
// switch their mutes and fax detection, and release them (media_ports.h).
// Item 19 names the port (lookup_index); a reference that names no port in
// use ends the command.  Command 11 alone takes a plain index.
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "media/audio_file_queue.h"
#include "media/call_port/call_port_table.h"
#include "media/media_ports.h"
#include "media/recorder_call.h"
#include "media/rtp_sending.h"

namespace {

// Turns item 19 into a table slot; the callers answer nullptr with an early return. The slot can
// serve another call later, so the pointer is meant for the one command, while the lock is held.
call_port* commanded_port(const msg_fields& f) {
    int32_t i = lookup_index(f.text(msg_tag::port));
    return i < 0 ? nullptr : &call_ports[static_cast<size_t>(i)];
}

// The ports that the distinct references of every item with the tag name,
// served in ascending byte order of the texts; -1 for a reference that
// names no port in use.
std::vector<int32_t> ports_named(const msg_fields& f, int tag) {
    // The set both drops repeated texts and sorts them: "b", "a", "b" gives two lookups, "a" then
    // "b". Only equal texts merge, so two different references to one port put its index in the
    // result twice.
    std::set<str> texts;
    for (const str& text : f.all(tag)) texts.insert(text);
    std::vector<int32_t> out;
    // A -1 stays in the list. Whoever indexes call_ports with a result has to filter it first, as
    // soap_change_rtp_dest does with in_table.
    for (const str& text : texts) out.push_back(lookup_index(text));
    return out;
}

// Needed ahead of the cast to size_t, which would turn -1 into a huge index.
bool in_table(int32_t i) { return i >= 0 && i < call_port_count; }

}  // namespace

// Additions come before removals, so a port named under both tags is added and then taken out
// again.
void soap_change_rtp_dest(const str& payload) {
    srv_run_mutex.must_own("soap_change_rtp_dest", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    std::vector<int32_t> added = ports_named(f, msg_tag::add_port);
    for (int32_t i : added) p->add_rtp_dest(i);
    for (int32_t i : ports_named(f, msg_tag::remove_port)) p->remove_rtp_dest(i);
    // Runs after both lists are worked off, so the mode is chosen for the final set of
    // destinations. The added ports follow because their side of the link has changed too.
    p->determine_pt_mode();
    for (int32_t i : added)
        if (in_table(i)) call_ports[static_cast<size_t>(i)].determine_pt_mode();
    start_sending(*p);
}

void soap_clear_rtp_dest(const str& payload) {
    srv_run_mutex.must_own("soap_clear_rtp_dest", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    // A copy, so that remove_rtp_dest can take entries out of p->peers without invalidating the
    // iterator of this loop.
    std::set<int32_t> peers = p->peers;
    for (int32_t i : peers) p->remove_rtp_dest(i);
}

// Works in three passes: check every reference, link every port, then choose the modes. A single
// bad reference returns during the first pass, before any port has been changed.
void soap_connect_calls(const str& payload) {
    srv_run_mutex.must_own("soap_connect_calls", 0);
    msg_fields f(payload);
    std::set<int32_t> listed;  // a port named twice counts once
    for (const str& reference : f.all(msg_tag::port)) {
        int32_t i = lookup_index(reference);
        // The sign is tested first, so a failed lookup never indexes the table; the log line then
        // shows port -1.
        if (i < 0 || call_ports[static_cast<size_t>(i)].is_free()) {
            log_message(log_category::media, 5, "Port %d: Call already disconnected", format_arg_int(i));
            return;
        }
        listed.insert(i);
    }
    for (int32_t i : listed) {
        // Each port gets all listed ports but itself: with 4, 7 and 9 listed, 4 gets {7, 9}, 7
        // gets {4, 9} and 9 gets {4, 7}. A port listed alone gets an empty set.
        std::set<int32_t> others;
        for (int32_t j : listed)
            if (j != i) others.insert(j);
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.set_rtp_dest(others);
        start_sending(p);
    }
    // A separate pass, because inside the loop above the first port would be judged before the
    // others had been linked to it.
    for (int32_t i : listed) call_ports[static_cast<size_t>(i)].determine_pt_mode();
}

void soap_set_listener(const str& payload) {
    srv_run_mutex.must_own("soap_set_listener", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    // Listeners are read as plain numbers and passed on without lookup_index; only the port that
    // owns them is looked up.
    for (const str& text : f.all(msg_tag::add_port)) p->add_listener(text.to_int());
    for (const str& text : f.all(msg_tag::remove_port)) p->remove_listener(text.to_int());
}

void soap_set_playfile(const str& payload) {
    srv_run_mutex.must_own("soap_set_playfile", 0);
    msg_fields f(payload);
    for (const str& reference : f.all(msg_tag::port)) {
        int32_t i = lookup_index(reference);
        // An unknown reference is skipped and the remaining ports are still served, unlike
        // soap_connect_calls, which gives up on the whole command.
        if (i < 0) continue;
        call_port& p = call_ports[static_cast<size_t>(i)];
        // Both flags are set before set_play_file, so they already belong to the new list when it
        // is taken up.
        p.play_loop = f.flag_nocase(msg_tag::loop);
        p.play_report_end = f.flag_nocase(msg_tag::report_end);
        p.set_play_file(f.text(msg_tag::play_list), f.flag_nocase(msg_tag::option));
        // Comes after the new list is set. Without a speed this command sets none, whereas
        // soap_set_playback_speed falls back to 1.
        if (!f.text(msg_tag::speed).empty()) p.play_source.set_speed(f.to_int(msg_tag::speed));
    }
}

void soap_set_playback_speed(const str& payload) {
    srv_run_mutex.must_own("soap_set_playback_speed", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    // Without a speed (or with an empty one) playback runs at normal speed.
    const int32_t speed = f.text(msg_tag::speed).empty() ? 1 : f.to_int(msg_tag::speed);
    p->play_source.set_speed(speed);
    log_message(log_category::media, 8, "Port %s: Playback speed %d", format_arg_str(f.text(msg_tag::port)),
                format_arg_int(speed));
}

void soap_set_mohfile(const str& payload) {
    srv_run_mutex.must_own("soap_set_mohfile", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    // has() tells a missing item from an empty one: a missing item keeps the current file, an
    // empty one is passed on as an empty name.
    if (f.has(msg_tag::moh_file)) p->set_moh_file(f.text(msg_tag::moh_file), f.text(msg_tag::stream));
    // A gain item wins, even beside an empty file name. Without it, an empty file name resets the
    // gain to 0, and a new file name leaves the gain as it is.
    if (f.has(msg_tag::gain))
        p->moh_gain = f.to_int(msg_tag::gain);
    else if (f.has(msg_tag::moh_file) && f.text(msg_tag::moh_file).empty())
        p->moh_gain = 0;
    if (f.has(msg_tag::gain_step)) p->moh_gain_step = f.to_int(msg_tag::gain_step);
    if (f.has(msg_tag::gain_target)) p->moh_gain_target = f.to_int(msg_tag::gain_target);
}

// Serves two independent requests in one command: an optional file played to the port and its
// peers, and then the recording itself, to a server or to a file.
void soap_set_recording(const str& payload) {
    srv_run_mutex.must_own("soap_set_recording", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    srv_run_mutex.must_own("soap_set_recording", 1);
    str play = f.text(msg_tag::play_list);
    if (!play.empty()) {
        srv_run_mutex.must_own("soap_set_recording", 2);
        p->set_play_file(play, false);
        // Walks a snapshot, so the loop does not depend on p->peers staying unchanged while
        // set_play_file runs.
        for (int32_t i : port_snapshot(p->peers))
            if (in_table(i)) {
                srv_run_mutex.must_own("soap_set_recording", 3);
                call_ports[static_cast<size_t>(i)].set_play_file(play, false);
            }
    }
    str path = f.text(msg_tag::path);
    // The text before the first colon decides: "sip:rec@host" gives "sip" and goes to the
    // recording server, while a file path falls through to add_record_file. The return below keeps
    // one command from doing both.
    str scheme = path.field(0, ':');
    if (scheme == "sip" || scheme == "sips" || scheme == "trunk") {
        call_recording_server(*p, path, f.to_int(msg_tag::duration));
        return;
    }
    srv_run_mutex.must_own("soap_set_recording", 5);
    // An empty path yields format 0 without reading the format item, and add_record_file is still
    // called with that empty path.
    int32_t format = path.empty() ? 0 : static_cast<int32_t>(record_format_of(f.text(msg_tag::record_format)));
    p->add_record_file(f.text(msg_tag::record_name), path, format, f.to_int(msg_tag::duration),
                       f.flag_nocase(msg_tag::append));
}

void soap_delete_file(const str& payload) {
    srv_run_mutex.must_own("soap_delete_file", 0);
    msg_fields f(payload);
    str name = f.text(msg_tag::audio_file);
    bool cache_only = f.flag(msg_tag::option);
    // Ports close their recordings of the file before it is deleted, so none goes on writing to
    // it. With the cache-only option or an empty name this step is left out, but delete_something
    // is still called.
    if (!cache_only && !name.empty())
        for (const auto& [reference, i] : call_port_map)
            if (in_table(i)) call_ports[static_cast<size_t>(i)].close_recordings_of(name);
    delete_something(name, cache_only);
}

void soap_change_record_filename(const str& payload) {
    srv_run_mutex.must_own("soap_change_record_filename", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    p->rename_record_file(f.text(msg_tag::record_name), f.text(msg_tag::path));
}

void soap_call_mute(const str& payload) {
    srv_run_mutex.must_own("soap_call_mute", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    // The value is assigned, not toggled, so repeating the command with the same value changes
    // nothing.
    if (p) p->conference_muted = f.flag(msg_tag::mute);
}

void soap_set_mute_recording(const str& payload) {
    srv_run_mutex.must_own("soap_set_mute_recording", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (p) p->record_paused = f.flag_nocase(msg_tag::mute);
}

void soap_fax_detection(const str& payload) {
    srv_run_mutex.must_own("soap_fax_detection", 0);
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (p) p->fax_tone_detect = f.flag(msg_tag::fax_on);
}

void soap_delete_callport(const str& payload) {
    srv_run_mutex.must_own("soap_delete_callport", 0);
    msg_fields f(payload);
    // Port 0 is a valid index, so a missing item is marked by -1, which the test below ignores.
    int32_t index = f.has(msg_tag::port_index) ? f.to_int(msg_tag::port_index) : -1;
    if (index >= 0) erase_call_port(index);
}
