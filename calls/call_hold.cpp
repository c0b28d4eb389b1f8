/*
 * Applies what a call port reports, a new media direction or a codec, to the leg that owns the
 * port. A direction passes through `handle_hold_request`, which turns trunk legs away, marks the
 * leg, starts or ends the call's hold time and then asks the call's application whether
 * `hold_other_party` shall change the media. A Teams trunk leg coming off hold may first finish a
 * waiting transfer. The state lives in the rows of the tables, so each step finds the legs afresh
 * from the port or the call.
 */
#include "calls/call_hold.h"

#include "calls/call_applications.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/dial_number.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/audio_languages.h"

namespace {

db_table& ho_legs() { return memory_table(table_id::legs); }
db_table& ho_cobjs() { return memory_table(table_id::cobjs); }

// An empty port gives 0 without a search, so it cannot match a leg whose "id" is still empty.
// Callers take 0 or less as not found.
int32_t leg_of_port(const str& port) { return port.empty() ? 0 : ho_legs().find(str("id"), port); }

// The ramp of the music's gain, per sample, in 16.16 fixed point.
constexpr int32_t music_gain_step = 4;

bool is_teams_trunk(int32_t trunk) {
    return trunk != 0 && memory_table(table_id::trunks).get(trunk, str("teams")) == "true";
}

// A Teams trunk leg came off hold after its transfer: the legs the
// transfer started end, and the leg talks with the call's other party again.
void finish_teams_transfer(int32_t leg) {
    db_table& l = ho_legs();
    // Clearing the mark first means that a repeated resume of the same leg does not run the
    // transfer's end a second time.
    l.set(leg, str("teamshold"), str("false"), db_write::none);
    int32_t call = l.get(leg, str("ref")).to_int();
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    // The order matters: legs ended above read "terminated" and are passed over, so this finds a
    // leg that the disconnect spared, such as the primary leg. If none is left there is nobody to
    // connect.
    int32_t other = first_active_leg(call, leg);
    if (other == 0) return;
    str port = l.get(leg, str("id"));
    str other_port = l.get(other, str("id"));
    // The parties are crossed over: each port gets the remote party of the opposite leg.
    post_dialog_cid(port, leg_remote_party(other));
    post_dialog_cid(other_port, leg_remote_party(leg));
    connect_call_ports(port, other_port, true);
}

void schedule_extension_state(int32_t leg) {
    // A leg without an extension reads 0 here and has no dialog state to announce.
    int32_t extension = ho_legs().get(leg, str("ext")).to_int();
    const call_state_services& s = call_state_hooks();
    if (extension != 0 && s.schedule_dialog_state) s.schedule_dialog_state(extension);
}

// The standard treatment, asked for by the call's application: music to the
// held party and no media between the ports, or the two ports together
// again.
void hold_other_party(const call_application_handlers* application, int32_t call, int32_t leg, bool hold) {
    db_table& l = ho_legs();
    int32_t other = first_active_leg(call, leg);
    if (other != 0) {
        set_leg_state(other, str(hold ? "onhold" : "connected"));
        str port = l.get(leg, str("id"));
        str other_port = l.get(other, str("id"));
        if (hold) {
            // The volume and row number start with defaults, and the chosen music source fills
            // them in by reference. An application with its own `hold_music` takes the place of
            // the domain's music.
            int32_t domain = call_domain(call);
            str source, seek;
            int32_t volume = 100, moh = 0;
            if (application->hold_music)
                application->hold_music(call, leg, domain, source, seek, volume, moh);
            else
                get_domain_moh(domain, source, seek, volume, moh);
            // Percent becomes 16.16 fixed point: 100 gives 65536 and 50 gives 32768. The product
            // is taken in 64 bits because a volume of 32768 or more would overflow 32 bits. At 4
            // per sample, a change of 65536 takes 16384 samples.
            int32_t gain = static_cast<int32_t>(int64_t{volume} * 65536 / 100);
            post_set_mohfile(other_port, source, seek, gain, music_gain_step);
            l.set(other, str("moh"), str(moh, 0), db_write::none);
            post_clear_rtp_dest(port);
            post_clear_rtp_dest(other_port);
        } else {
            connect_call_ports(other_port, port, true);
            l.set(other, str("moh"), str(), db_write::none);
        }
    }
    // This follows the state changes above, and the holding leg's extension is announced even when
    // the call has no other live leg.
    schedule_extension_state(leg);
    if (other != 0) schedule_extension_state(other);
}

}  // namespace

void handle_hold_request(const str& port, const str& direction) {
    db_table& l = ho_legs();
    int32_t leg = leg_of_port(port);
    if (leg <= 0) {
        log_message(log_category::sip, 1, "Hold: Call %s not found", format_arg_str(port));
        return;
    }
    // Any other word, an empty one included, counts as a resume.
    bool hold = direction == "recvonly" || direction == "sendonly" || direction == "inactive";
    str trunk = l.get(leg, str("trunk"));
    // This has to come before the trunk check below, which returns for every leg that has a trunk.
    if (!hold && is_teams_trunk(trunk.to_int()) && l.get(leg, str("teamshold")) == "true") finish_teams_transfer(leg);
    if (!trunk.empty()) {
        if (hold) {
            int32_t domain = memory_table(table_id::trunks).get(trunk.to_int(), str("domain")).to_int();
            log_domain_message(log_category::app, 6, domain, "Ignore call hold from trunk");
        }
        return;
    }
    int32_t call = l.get(leg, str("ref")).to_int();
    if (hold) {
        set_leg_state(leg, str("holding"));
        start_call_hold(call);
    } else {
        set_leg_state(leg, str("connected"));
        end_call_hold(call);
    }
    const call_application_handlers* application = call_application_of(ho_cobjs().get(call, str("type")));
    // Without a handler the states and the hold time are still recorded, but the media stays as it
    // is.
    if (application == nullptr || application->on_hold == nullptr) return;
    bool primary = ho_cobjs().get(call, str("leg")).to_int() == leg;
    // A true result asks for the standard treatment; false leaves the media to the application.
    if (!application->on_hold(call, leg, primary, hold)) return;
    // The handler may have removed the leg or the whole call, and the work below would then write
    // to rows that are gone.
    if (!l.exists(leg) || !ho_cobjs().exists(call)) return;
    hold_other_party(application, call, leg, hold);
}

void set_leg_codec(const str& port, const str& codec) {
    db_table& l = ho_legs();
    int32_t leg = leg_of_port(port);
    if (leg <= 0) {
        log_message(log_category::sip, 1, "Set codec: Call %s not found", format_arg_str(port));
        return;
    }
    l.set(leg, str("codec"), codec, db_write::none);
    // The leg's call supplies the domain, which is needed here for the log line alone.
    int32_t domain = call_domain(l.get(leg, str("ref")).to_int());
    log_domain_message(log_category::sip, 7, domain, "Use codec %s for call-leg %s", format_arg_str(codec),
                       format_arg_str(port));
}

void ctrl_on_hold(const str& payload) {
    msg_fields f(payload);
    handle_hold_request(f.text(msg_tag::port), f.text(msg_tag::direction));
}

void ctrl_on_codec(const str& payload) {
    msg_fields f(payload);
    set_leg_codec(f.text(msg_tag::port), f.text(msg_tag::codec));
}
