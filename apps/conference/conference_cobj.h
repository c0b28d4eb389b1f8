// The conference call application ("conference"): a caller dials a room,
// picks a language, gives a PIN that makes it the chair or a participant,
// may record its name, and is then mixed with the other calls of the same
// conference key in the server half.  Inside the conference a key menu
// mutes, unmutes, clears the conference and mails the member list; the
// room's moderator rules mute, unmute or hang up the others as the chair
// comes and goes; the conference records itself from its second member on.
//
// The handle lives for one event; what must last lives in the call
// object's working columns: "is" state, "if" play queue, "i1" digits, "i2"
// keys since the last '*', "i3" role and schedule row, "i4" conference key
// ("-" and the room's account id, or a schedule's moderator PIN), "i5" join
// time, "i6" recorded-name file.  A room's settings are its "conferences"
// row; a schedule's row overrides some of them for its callers.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A handler may hang
// up this and other calls; the destructor writes nothing back once the
// row has gone.  Member counts read the "cobjs" table afresh on each call.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

class conference_cobj {
public:
    // Leg 0: the call object's primary leg.
    conference_cobj(int32_t cobj, int32_t leg);
    ~conference_cobj();
    conference_cobj(const conference_cobj&) = delete;
    conference_cobj& operator=(const conference_cobj&) = delete;

    int32_t domain() const;
    bool needs_pin() const;
    // Calls of the room (of the conference, once the key is known); with
    // `joined_only` only those in the mixer, this call by its working state.
    int32_t count_calls(bool joined_only) const;
    str prompt();
    bool play_next();
    void set_state(const str& next);

    // Entering: a dialled call, the timer, prompt ends and keys.
    void start();
    str initial_state();
    void on_timeout();
    void on_eof();
    void on_dtmf(const str& keys);
    void admit();
    // Direct joins: a browser call, a called party of a schedule, a call
    // brought in by an account with a star code.
    void join_room(int32_t room);
    void join_scheduled(int32_t account, const str& name, int32_t schedule);
    void add_caller(int32_t account);

    void on_hangup();
    void send_participant_list(int32_t extension);

    // Room settings with the schedule's overrides, and music on hold.
    bool recording_enabled() const;
    str intro_setting() const;
    str moderator_enter_action() const;
    str moderator_exit_action() const;
    bool has_chair() const;
    bool no_other_moderator() const;
    void moh_settings(str& source, str& seek, int32_t& volume, int32_t& entry) const;
    void start_moh(const conference_cobj& target) const;
    void stop_moh_of_others(int32_t own) const;

    int32_t id() const { return cobj_; }
    const str& state() const { return state_; }
    const str& role() const { return role_; }
    const str& conference_key() const { return key_; }
    int32_t schedule() const { return schedule_; }
    // The number under which the call ports mix, mute, announce to and
    // record this conference: the schedule row for a call of a schedule,
    // whose key is a PIN text of any length (read as a number it could
    // wrap onto another conference or read as 0, which is no conference),
    // else the key, "-" and the room's account id.
    int32_t mixer_number() const { return schedule_ != 0 ? schedule_ : key_.to_int(); }
    str mixer_key() const { return str(mixer_number(), 0); }

private:
    str room_setting(const char* column) const;
    str schedule_setting(const char* column) const;
    void set_key(const str& key);
    // Ends the prompt that plays (the call stays answered).
    void stop_prompt();
    // The entry or departure tone to the conference, with the recorded
    // name when there is one; nothing for a room without intro and name.
    void announce(const str& tone);
    void pin_input(const str& keys);
    void key_menu(const str& keys);
    void join();
    void leave_conference(int32_t members);
    void end_recording();
    // Every other member, hung up with 486; `pressed` the key sequence of a
    // chair who cleared the conference, empty for the exit rule.
    void hang_up_others(const str& pressed);
    void tell_web_clients_joined();

    str port_;
    int32_t cobj_ = 0;
    int32_t leg_ = 0;
    int32_t room_ = 0;
    str state_, queue_, digits_, keys_, role_, key_, name_file_;
    int32_t schedule_ = 0;
    str loaded_[7];
};

// The offered languages by menu index (0 first): the words of the room's
// "conflangs" that "languages_audio" also lists, in "conflangs" order.
std::vector<str> conference_languages(int32_t cobj);
// "recordings/conference<key>.wav": the recording of a scheduled conference.
str conference_recording_file(const str& key);
// The name-recording counter's next number (1 first after start).
int32_t next_name_recording_number();

// Brings a call into the room as a participant brought in by the
// extension: the call keeps only `kept`, which is answered with its music
// on hold set to none, and joins the room's conference.
void move_call_into_room(int32_t call, int32_t kept, int32_t room, int32_t extension);

void install_conference_events();
