// The IVR node call application "ivrnode": every call to an account of type
// "ivrnodes" ("iu" the node).  The node answers (unless an outside CSTA
// application answers for it), plays its prompt list, collects keys and,
// after every key, tries its key patterns on the whole key buffer; the first
// pattern that yields a text leads the call on: dialled in the node's
// domain, or handed to the node's control list (ivrnode_control.cpp), which
// runs actions and asks web services.  Pseudo-keys share the buffer and the
// patterns: "E" the prompt list ended, "T" the time-out expired.  Before it
// answers, the node may send the call on at once by the caller's or the
// called number ("match_from", "match_to").  A node also places calls
// itself (click to node, ivrnode_click.cpp) and takes them over on answer.
//
// `ivrnode_cobj` is a handle built for one event and destroyed after it.
// What outlives the event is in the call object's row: "is" (`state`),
// "if" (`prompts`, the rest of the list still to play) and "i1" (`keys`);
// and the call-object timer "ivrto".  The destructor writes back the
// columns that changed while the row exists and `cobj` is not 0: a handler
// that gives the call to another application sets `cobj` to 0, so nothing
// stale is written into that application's columns.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A handler may dial
// or hang the call up; the handle reads nothing of the row after that.
#pragma once

#include <cstdint>

#include "core/str.h"

class ivrnode_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.  Rows
    // that do not exist read as empty: the constructor never fails.
    ivrnode_cobj(int32_t call, int32_t leg_id);
    ~ivrnode_cobj();
    ivrnode_cobj(const ivrnode_cobj&) = delete;
    ivrnode_cobj& operator=(const ivrnode_cobj&) = delete;

    // The call has reached the node.
    void start();
    // The audio of the node's leg ended.
    void on_eof();
    // One key or pseudo-key; a text of another length is only logged.
    void on_dtmf(const str& key);
    // A call-object callback: "ivrto" raises its argument as a key.
    void on_timeout(const str& name, const str& argument);
    // An outside CSTA application answers for a node in CSTA mode.
    void answer();
    // Responses to the leg of a call the node placed (click to node).
    void on_progress();
    void on_connected();
    void on_failed(int32_t status, const str& response, const str& reason);

    // Plays the first file of `prompts` (the end reported) and keeps the
    // rest; an empty list stops the audio.  True when a file was taken.
    bool play_next();
    // Applies the blank-separated patterns to the text; true when one
    // yielded a result and the call was led on.
    bool initial_match(const str& text, const str& patterns);
    // (Re)arms the node's time-out, when it has one.
    void arm_timeout();
    // Leads the call to the destination: through the control list when
    // asked and the node has one, else dialled (empty: hang-up).
    void go_to(const str& destination, bool use_control_list);
    // Dials the destination for the call from the node; the call object
    // passes to the destination's application.
    void dial(const str& destination);
    // Ends the call with 486 "Busy Here".
    void hangup();
    // New prompts from a web service; unless `clear` is "false" the key
    // buffer starts again.
    void play_web_prompt(const str& prompt_list, const str& clear);

    // The node's own column of "ivrnodes".
    str node_column(const char* column) const;
    int32_t domain() const;

    str legid;  // the node leg's call port
    int32_t cobj = 0;
    int32_t leg = 0;
    int32_t node = 0;  // the IVR node account
    int32_t row = 0;   // its "ivrnodes" row
    str state;
    str keys;
    str prompts;

private:
    // Answers (when the first prompt plays) and starts the node's list.
    void take_call();
    void stop_audio();
    // Runs the control list with the input (ivrnode_control.cpp).
    void run_control_list(const str& input);

    str loaded_[3];
};

// "recordings/ivr%d.wav": the node's recorded prompt.
str ivrnode_recording_file(int32_t account);
// The node's recording for the web player's field name "wavfile", else
// empty.
str ivrnode_playback_file(int32_t account, const str& field);

// The application's handlers in call routing's record.
void install_ivrnode_events();
