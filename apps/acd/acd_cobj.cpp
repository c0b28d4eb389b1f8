// The ACD call object handle: loading and storing its working columns, its
// log prefixes, the answer with prompts and the caller's colour.
#include "apps/acd/acd_cobj.h"

#include "accounts/account_names.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_availability.h"
#include "apps/acd/acd_queue_state.h"
#include "apps/acd/acd_vocabulary.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

// The position in this list is the index into `loaded`, and the destructor builds its array of new
// values in the same order, so a column added or moved here must change in the constructor and the
// destructor too.
constexpr const char* ac_columns[10] = {"is", "if", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8"};
// This array and the two below run in parallel: index 2, for example, joins "cond3", "parm3" and
// "color3" into one rule.
constexpr const char* ac_rule_conditions[5] = {"cond1", "cond2", "cond3", "cond4", "cond5"};
constexpr const char* ac_rule_parameters[5] = {"parm1", "parm2", "parm3", "parm4", "parm5"};
constexpr const char* ac_rule_colours[5] = {"color1", "color2", "color3", "color4", "color5"};

db_table& ac_cobjs() { return memory_table(table_id::cobjs); }

}  // namespace

acd_cobj::acd_cobj(int32_t call, int32_t leg_id) : cobj(call), leg(leg_id) {
    db_table& cobjs = ac_cobjs();
    // The leg must be settled before the next line, which reads the port from its row.
    if (leg == 0) leg = cobjs.get(cobj, str("leg")).to_int();
    legid = memory_table(table_id::legs).get(leg, str("id"));
    acd = cobjs.get(cobj, str("iu")).to_int();
    domain = account_domain(acd);
    for (int i = 0; i < 10; ++i) loaded[i] = cobjs.get(cobj, str(ac_columns[i]));
    state = loaded[0];
    if_ = loaded[1];
    i1 = loaded[2];
    i2 = loaded[3];
    i3 = loaded[4];
    adrbook = loaded[5].to_int();
    outbound = loaded[6].to_int();
    // Only the exact text "true" loads as true; an empty or other value becomes false and is
    // written back as "false".
    answered = loaded[7] == "true";
    entered = parse_seconds_ms(loaded[8]);
    color = loaded[9];
}

acd_cobj::~acd_cobj() {
    db_table& cobjs = ac_cobjs();
    // Setting `cobj` to 0 is how an operation gives the call away; the test of the row covers a
    // call that ended while the handle was alive.
    if (cobj == 0 || !cobjs.exists(cobj)) return;
    const str now[10] = {state,
                         if_,
                         i1,
                         i2,
                         i3,
                         str(adrbook, 0),
                         str(outbound, 0),
                         str(answered ? "true" : "false"),
                         format_seconds_ms(entered),
                         color};
    // Each set passes `db_write::none`, leaving the output to the single `write_row` after the
    // loop.
    for (int i = 0; i < 10; ++i) cobjs.set(cobj, str(ac_columns[i]), now[i], db_write::none);
    cobjs.write_row(cobj, false);
}

str acd_cobj::log_text(const str& text) const {
    return str("Call %d: [ACD %s] %s", format_arg_int(cobj), format_arg_str(account_name(acd)), format_arg_str(text));
}

str acd_log_text(int32_t group, const str& text) {
    return str("[ACD %s] %s", format_arg_str(account_name(group)), format_arg_str(text));
}

void acd_cobj::answer_and_play(const str& prompts, bool loop) {
    dialog_state d;
    d.leg = leg;
    d.port = legid;
    d.audio = prompts;
    d.loop = loop;
    // A looping prompt has no end to report, so the end event is asked for only when the list
    // plays once.
    d.report_end = !loop;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

void acd_cobj::set_color(const str& colour) {
    // Setting the same colour again must produce neither a log line nor a change notice.
    if (colour == color) return;
    // Only the field changes here; the row's "i8" follows when the handle is destroyed.
    color = colour;
    log_domain_message(log_category::app, 9, domain, "Call %d: Setting color %s", format_arg_int(cobj),
                       format_arg_str(colour));
    acd_notify_change(acd);
}

void acd_cobj::update_color() {
    int32_t row = acd_row_of(acd);
    db_table& acds = memory_table(table_id::acds);
    // There is no break after a match, which is what lets a later rule win: if rules 1 and 2 both
    // hold with "red" and "blue", the call is set to red and then to blue.
    for (int n = 0; n < 5; ++n) {
        str condition = acds.get(row, str(ac_rule_conditions[n]));
        if (condition.empty() || condition == acd_condition::wait || condition == acd_condition::ringing) continue;
        str colour = acds.get(row, str(ac_rule_colours[n]));
        // `color` may already have been changed by an earlier rule of this same pass, so the
        // comparison is with the latest colour, not the loaded one.
        if (colour.empty() || colour == color) continue;
        if (evaluate_acd_condition(domain, acd, cobj, condition, acds.get(row, str(ac_rule_parameters[n]))))
            set_color(colour);
    }
}
