// The "orbit" call application: a call waiting on a park orbit.
//
// The parked party hears the orbit's music (else the domain's) until
// somebody retrieves the call (call routing joins it with the retriever),
// or the park reminder rings the parking extension again, or sends the call
// to the orbit's destination.  A reminder that cannot ring (the extension
// busy, unreachable or in do-not-disturb) retries every 20 seconds.
//
// `orbit_cobj` is a handle built for one event.  What outlives it is in the
// call object's row: "iu" the orbit, "ia" the parking account, "leg" the
// parked party, "i1" the keys it pressed, "i3" the parked party as
// name-addr, "i8" the type when parking started.  The destructor writes the
// working columns that changed back while the row exists and the handle
// still owns the call (`call` not 0).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

class orbit_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.
    orbit_cobj(int32_t call, int32_t leg);
    ~orbit_cobj();
    orbit_cobj(const orbit_cobj&) = delete;
    orbit_cobj& operator=(const orbit_cobj&) = delete;

    // Turns the running call `call` into a call parked on `orbit`: `leg` is
    // the party to park, `other_leg` the parking user's leg (0: none) whose
    // media is detached, `user` the parking account.  Unless `keep_others`,
    // the call's other legs are hung up, and a party that was talking
    // waits in a copy of the call between the same parties (the talk
    // before ends as a call of its own), unanswered until it is retrieved.
    // Returns the call object the party waits in.
    static int32_t create(int32_t domain, int32_t user, int32_t call, int32_t leg, int32_t other_leg, int32_t orbit,
                          bool keep_others);

    void start(bool keep_others);
    void on_timeout(const str& name);
    void on_dtmf(const str& digits);

private:
    // The "orbits" row of the orbit account; 0 when the call waits on an
    // extension.
    int32_t orbit_row() const;
    void play_music();
    void arm_reminder();
    void note_parked_party();
    bool ring_reminder(int32_t extension);

    int32_t call = 0;
    int32_t leg = 0;
    str port;
    int32_t orbit = 0;
    int32_t domain = 0;
    int32_t parker = 0;

    enum column : uint8_t { col_is, col_if, col_i1, col_i3, col_i8, column_count };
    str loaded_[column_count];
    str working_[column_count];
};

// Fills the "orbit" application's record and the park services of the call
// routing.
void install_orbit_application();
