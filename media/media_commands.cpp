// The server commands that link call ports and set what they play and
// record (media_ports.h).  Item 19 names the port (lookup_index); a
// reference that names no port in use ends the command.
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "media/call_port_table.h"
#include "media/media_ports.h"
#include "media/rtp_sending.h"

namespace {

call_port* commanded_port(const msg_fields& f) {
    int32_t i = lookup_index(f.text(msg_tag::port));
    return i < 0 ? nullptr : &call_ports[static_cast<size_t>(i)];
}

// The decimal port numbers of every item with the tag that name a port in
// the table.
std::vector<int32_t> indexes_of(const msg_fields& f, int tag) {
    std::vector<int32_t> out;
    for (const str& text : f.all(tag)) out.push_back(text.to_int());
    return out;
}

bool in_table(int32_t i) { return i >= 0 && i < call_port_count; }

}  // namespace

void soap_change_rtp_dest(const str& payload) {
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    std::vector<int32_t> added = indexes_of(f, msg_tag::add_port);
    for (int32_t i : added) p->add_rtp_dest(i);
    for (int32_t i : indexes_of(f, msg_tag::remove_port)) p->remove_rtp_dest(i);
    p->determine_pt_mode();
    for (int32_t i : added)
        if (in_table(i)) call_ports[static_cast<size_t>(i)].determine_pt_mode();
    start_sending(*p);
}

void soap_clear_rtp_dest(const str& payload) {
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    std::set<int32_t> peers = p->peers;
    for (int32_t i : peers) p->remove_rtp_dest(i);
}

void soap_connect_calls(const str& payload) {
    msg_fields f(payload);
    std::vector<int32_t> listed;
    for (const str& reference : f.all(msg_tag::port)) {
        int32_t i = lookup_index(reference);
        if (i < 0 || call_ports[static_cast<size_t>(i)].is_free()) {
            log_message(log_category::media, 5, "Port %d: Call already disconnected", format_arg_int(i));
            return;
        }
        listed.push_back(i);
    }
    for (int32_t i : listed) {
        std::set<int32_t> others;
        for (int32_t j : listed)
            if (j != i) others.insert(j);
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.set_rtp_dest(others);
        start_sending(p);
    }
    for (int32_t i : listed) call_ports[static_cast<size_t>(i)].determine_pt_mode();
}

void soap_set_listener(const str& payload) {
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    for (int32_t i : indexes_of(f, msg_tag::add_port)) p->add_listener(i);
    for (int32_t i : indexes_of(f, msg_tag::remove_port)) p->remove_listener(i);
}

void soap_set_playfile(const str& payload) {
    msg_fields f(payload);
    for (const str& reference : f.all(msg_tag::port)) {
        int32_t i = lookup_index(reference);
        if (i < 0) continue;
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.play_loop = f.flag(msg_tag::loop);
        p.play_report_end = f.flag(msg_tag::report_end);
        p.set_play_file(f.text(msg_tag::play_list), f.flag(msg_tag::option));
        if (f.has(msg_tag::speed)) p.play_source.set_speed(f.to_int(msg_tag::speed));
    }
}

void soap_set_playback_speed(const str& payload) {
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (p) p->play_source.set_speed(f.to_int(msg_tag::speed));
}

void soap_set_mohfile(const str& payload) {
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    if (f.has(msg_tag::moh_file)) p->set_moh_file(f.text(msg_tag::moh_file), f.text(msg_tag::stream));
    if (f.has(msg_tag::gain))
        p->moh_gain = f.to_int(msg_tag::gain);
    else if (f.has(msg_tag::moh_file) && f.text(msg_tag::moh_file).empty())
        p->moh_gain = 0;
    if (f.has(msg_tag::gain_step)) p->moh_gain_step = f.to_int(msg_tag::gain_step);
    if (f.has(msg_tag::gain_target)) p->moh_gain_target = f.to_int(msg_tag::gain_target);
}

void soap_set_recording(const str& payload) {
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    str play = f.text(msg_tag::play_list);
    if (!play.empty()) {
        p->set_play_file(play, false);
        for (int32_t i : std::set<int32_t>(p->peers))
            if (in_table(i)) call_ports[static_cast<size_t>(i)].set_play_file(play, false);
    }
    str path = f.text(msg_tag::path);
    str scheme = path.field(0, ':');
    if (scheme == "sip" || scheme == "sips" || scheme == "trunk") {
        // Recording into a dialog needs a port that places the call; until
        // the dialogs can, the request is logged and left alone.
        log_message(log_category::media, 4, "Port %d: Recording to %s is not available", format_arg_int(p->index),
                    format_arg_str(path));
        return;
    }
    int32_t format = path.empty() ? 0 : static_cast<int32_t>(record_format_of(f.text(msg_tag::record_format)));
    p->add_record_file(f.text(msg_tag::record_name), path, format, f.to_int(msg_tag::duration),
                       f.flag(msg_tag::append));
}

void soap_change_record_filename(const str& payload) {
    msg_fields f(payload);
    call_port* p = commanded_port(f);
    if (!p) return;
    p->rename_record_file(f.text(msg_tag::record_name), f.text(msg_tag::path));
}
