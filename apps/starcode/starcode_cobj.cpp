// The star-code handle: loading and writing back its working columns, the
// start of a code, the step machine and the prompt queue.
#include "apps/starcode/starcode_cobj.h"

#include "apps/mailbox/mailbox_cobj.h"
#include "apps/starcode/starcode_callme.h"
#include "apps/starcode/starcode_recording_player.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

constexpr const char* starcode_working_columns[7] = {"is", "if", "i1", "i2", "i3", "i4", "i5"};

// The question steps: their prompt repeats until a key moves the call on,
// for at most 20 seconds after the step began.
constexpr const char* question_steps[] = {"cfr1", "cfr2", "wkw", "pin", "ie", "pe",
                                          "cleanup", "cmd", "cmt", "cblist", "re", "ob"};
constexpr int64_t step_time_limit_s = 20;

// Passing steps: a short announcement, then the next step.
struct passing_step {
    const char* step;
    const char* next;
};
constexpr passing_step passing_steps[] = {
    {"cfr6", "cfr2"},  {"cfae", "cfae1"},   {"cfbe", "cfbe1"}, {"cfne", "cfne1"}, {"cfaa", "cfaa1"},
    {"prerec", "record"}, {"wrongpin", "pin"}, {"cmbs", "cmbc"},  {"cmbf", "cmd"},   {"rb", "cm"},
};

db_table& sc_cobjs() { return memory_table(table_id::cobjs); }

str step_start_now() {
    uint64_t ms = now_ms();
    return str("%d.%03d", format_arg_int(static_cast<int64_t>(ms / 1000)), format_arg_int(static_cast<int>(ms % 1000)));
}

// The whole seconds since the step began ("i4"), on the wall clock.
int64_t step_age(const str& started) {
    int64_t began = started.field(0, '.').to_int64();
    return static_cast<int64_t>(now_ms() / 1000) - began;
}

}  // namespace

starcode_cobj::starcode_cobj(int32_t call) : id(call) {
    db_table& cobjs = sc_cobjs();
    leg = cobjs.get(call, str("leg")).to_int();
    iu = cobjs.get(call, str("iu")).to_int();
    domain = cobjs.get(call, str("domain")).to_int();
    for (int i = 0; i < 7; ++i) loaded_[i] = cobjs.get(call, str(starcode_working_columns[i]));
    is = loaded_[0];
    if_ = loaded_[1];
    i1 = loaded_[2];
    i2 = loaded_[3];
    i3 = loaded_[4];
    i4 = loaded_[5];
    i5 = loaded_[6];
}

starcode_cobj::~starcode_cobj() {
    if (id == 0) return;
    db_table& cobjs = sc_cobjs();
    if (!cobjs.exists(id)) return;
    const str* now[7] = {&is, &if_, &i1, &i2, &i3, &i4, &i5};
    bool changed = false;
    for (int i = 0; i < 7; ++i) {
        if (*now[i] == loaded_[i]) continue;
        cobjs.set(id, str(starcode_working_columns[i]), *now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(id, true);
}

str starcode_cobj::code_column(const char* column) const {
    return memory_table(table_id::domains).get(domain, str(column));
}

void starcode_cobj::start(const str& code, bool internal) {
    log_domain_message(log_category::app, 5, domain, "Process star code %s", format_arg_str(code));
    update_call_state_times(id, str());
    disconnect_other_legs(id, 0, 486, str("Busy Here"));
    set_call_state(id, str("connected"));
    i1 = str();
    i2 = str();
    i3 = str();
    i4 = step_start_now();
    i5 = str();
    is = execute_code(code, internal);
    if (id == 0) return;
    str word = is.field(0, ' ');
    if (word == "mailbox" || word == "readvm") {
        int32_t call = id;
        id = 0;
        set_call_user(call, iu, str("mailbox"), 0);
        if (word == "mailbox") set_call_diversion(call, iu, str("unconditional"));
        mailbox_cobj mailbox(call, 0);
        if (word == "readvm") mailbox.start_message_playback(i1);
        else mailbox.start(false, 0);
        return;
    }
    if_ = step_prompt();
    play_next_prompt();
}

void starcode_cobj::set_step(const str& step) {
    update_call_state_times(id, str(step == "prerec" || step == "deleted" ? "dw" : "dt"));
    str previous = is;
    if (!(step == is)) i4 = step_start_now();
    is = step;
    if (step == "record") {
        start_recording();
        return;
    }
    if (step == "cmbc") {
        start(code_column("code_cm"), true);
        return;
    }
    if (previous == "record")
        post_set_recording(memory_table(table_id::legs).get(leg, str("id")), str("prompt"), str(), str(), false, str());
    if_ = step_prompt();
    if (!if_.empty()) play_next_prompt();
}

bool starcode_cobj::play_next_prompt() {
    if (if_.empty()) return false;
    str item = if_.field(0, ' ');
    if_ = if_.mid(item.length()).trim_set(str(" \t\r\n"));
    dialog_state d;
    d.leg = leg;
    d.port = memory_table(table_id::legs).get(leg, str("id"));
    d.audio = item;
    d.loop = item == "$m/noise.wav";
    d.report_end = !d.loop;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    return true;
}

void starcode_cobj::stop_prompt() {
    dialog_state d;
    d.leg = leg;
    d.port = memory_table(table_id::legs).get(leg, str("id"));
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

void starcode_cobj::hangup_busy() {
    int32_t call = id;
    id = 0;
    hangup_call(call, 486, str("Busy Here"), false);
}

void starcode_cobj::on_eof() {
    if (play_next_prompt()) return;
    if (is == "cm") {
        // The menu repeats without limit while calls wait in park orbits.
        if (parked_calls(iu).empty() && step_age(i4) > step_time_limit_s) hangup_busy();
        else set_step(is);
        return;
    }
    for (const char* question : question_steps) {
        if (!(is == question)) continue;
        if (step_age(i4) > step_time_limit_s) hangup_busy();
        else set_step(is);
        return;
    }
    for (const passing_step& p : passing_steps) {
        if (is == p.step) {
            set_step(str(p.next));
            return;
        }
    }
    if (recording_player_eof(*this)) return;
    if (is == "tap" || is == "echo") return;
    if (is == "review_rec1" || is == "review_rec2") {
        set_step(str("review_rec1"));
        return;
    }
    hangup_busy();
}

void start_star_code(int32_t call, const str& code) {
    starcode_cobj c(call);
    c.start(code, true);
}
