// The alert call application (see the header).
#include "apps/system_calls/alert_cobj.h"

#include "accounts/account_names.h"
#include "calls/call_applications.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

constexpr const char* al_columns[3] = {"is", "if", "i1"};
const str al_blanks(" \t\r\n");

db_table& al_cobjs() { return memory_table(table_id::cobjs); }

}  // namespace

alert_cobj::alert_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    db_table& cobjs = al_cobjs();
    if (leg == 0) leg = cobjs.get(call, str("leg")).to_int();
    port = memory_table(table_id::legs).get(leg, str("id"));
    user = cobjs.get(call, str("iu")).to_int();
    domain = account_domain(user);
    for (int i = 0; i < 3; ++i) loaded_[i] = cobjs.get(call, str(al_columns[i]));
    state = loaded_[0];
    prompt_list = loaded_[1];
    i1 = loaded_[2];
}

alert_cobj::~alert_cobj() {
    db_table& cobjs = al_cobjs();
    if (call == 0 || !cobjs.exists(call)) return;
    const str* now[3] = {&state, &prompt_list, &i1};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if (*now[i] == loaded_[i]) continue;
        cobjs.set(call, str(al_columns[i]), *now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(call, true);
}

bool alert_cobj::play_next_word() {
    str word;
    bool taken = false;
    if (!prompt_list.empty()) {
        taken = true;
        str rest = prompt_list.trim_left(' ');
        int end = 0;
        while (end < rest.length() && rest.at(end) != ' ' && rest.at(end) != '\r' && rest.at(end) != '\n') ++end;
        word = rest.left(end);
        prompt_list = rest.mid(end).trim_set(al_blanks);
    }
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.audio = word;
    d.report_end = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    return taken;
}

void alert_cobj::on_eof() {
    if (play_next_word()) return;
    prompt_list = str();
    play_next_word();
    on_dtmf(str("E"));
}

void alert_cobj::on_dtmf(const str& digits) {
    if (digits.length() != 1) {
        log_domain_message(log_category::app, 0, domain, "IVR Node: Received unknown DTMF %s", format_arg_str(digits));
        return;
    }
    log_domain_message(log_category::app, 6, domain, "IVR Node: Received DTMF %s", format_arg_str(digits));
    al_cobjs().set(call, str("loop"), str("0"), db_write::notify);
}

namespace {

void alert_start(int32_t, const call_start&) {}

void alert_eof(int32_t call) {
    alert_cobj handle(call, 0);
    handle.on_eof();
}

void alert_dtmf(int32_t call, int32_t, const str& key) {
    alert_cobj handle(call, 0);
    handle.on_dtmf(key);
}

}  // namespace

void install_alert_events() {
    call_application_handlers& h = call_application_to_install(call_application::alert);
    h.start = alert_start;
    h.on_eof = alert_eof;
    h.on_dtmf = alert_dtmf;
}
