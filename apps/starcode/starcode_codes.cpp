// The star-code executor: the domain's codes tried in their fixed order,
// the first that matches deciding.  A code matches exactly (the dialled
// text is the code) or as a prefix (the rest of the text is the code's
// argument); an empty code never matches.
#include <utility>

#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "apps/notices/call_trace.h"
#include "apps/starcode/starcode_agents.h"
#include "apps/starcode/starcode_call_control.h"
#include "apps/starcode/starcode_caller_id.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/starcode/starcode_features.h"
#include "apps/starcode/starcode_lists.h"
#include "apps/starcode/starcode_recording.h"
#include "apps/starcode/starcode_recording_player.h"
#include "apps/starcode/starcode_wakeup.h"
#include "calls/call_account_services.h"
#include "core/format.h"

namespace {

class code_matcher {
public:
    code_matcher(const starcode_cobj& c, const str& text) : c_(c), text_(text) {}
    bool exact(const char* column) const {
        str code = c_.code_column(column);
        return !code.empty() && text_ == code;
    }
    // True with `argument` the rest of the text.
    bool prefix(const char* column, str& argument) const {
        str code = c_.code_column(column);
        if (code.empty() || text_.length() < code.length() || !(text_.left(code.length()) == code)) return false;
        argument = text_.mid(code.length());
        return true;
    }
    bool prefix(const char* column) const {
        str argument;
        return prefix(column, argument);
    }

private:
    const starcode_cobj& c_;
    const str& text_;
};

}  // namespace

str starcode_cobj::execute_code(const str& dialled, bool internal) {
    if (dialled.empty()) return str("unavail");
    str text = dialled;
    code_matcher m(*this, text);
    str argument;
    if (m.exact("code_trace")) return str(email_last_call_cdr(iu) ? "trace" : "unavail");
    // The number lists: a code whose number is not found counts as not
    // matched.
    struct list_code {
        const char* code;
        const char* column;
        const char* value;
        const char* step;
    };
    constexpr list_code lists[] = {{"code_white", "type", "white", "white"},
                                   {"code_black", "type", "black", "black"},
                                   {"code_dnc", "dnc", "true", "dnc"}};
    for (const list_code& l : lists) {
        if (!m.prefix(l.code, argument)) continue;
        str number = argument.empty() ? str() : call_to_global_number(domain, argument);
        if (id != 0 && mark_number_in_address_book(*this, iu, number, l.column, str(l.value))) return str(l.step);
    }
    if (m.exact("code_bcide")) {
        starcode_change_setting(*this, "Block caller-ID (%s) is on", text, "block_cid", str("true"), true);
        return str("bcide");
    }
    if (m.exact("code_bcidd")) {
        starcode_change_setting(*this, "Block caller-ID (%s) is off", text, "block_cid", str("false"), true);
        return str("bcidd");
    }
    if (m.exact("code_cfr")) return str("cfr1");
    if (m.prefix("code_sa", argument)) return starcode_outbound_caller_id(*this, argument);
    if (m.prefix("code_cfat", argument)) {
        // The toggle becomes the code that switches forwarding off, or the
        // one that switches it on to what followed the toggle.
        if (!get_account_setting(iu, str("cfa")).empty()) text = code_column("code_cfad");
        else text = code_column("code_cfae") + argument;
    }
    if (m.exact("code_cfad")) {
        starcode_change_setting(*this, "Call forward off (%s)", text, "cfa", str(), true);
        return str("cfad");
    }
    if (m.exact("code_cfbd")) {
        starcode_change_setting(*this, "Call forward on busy off (%s)", text, "cfb", str(), true);
        return str("cfbd");
    }
    if (m.exact("code_cfnd")) {
        starcode_change_setting(*this, "Call forward on no answer off (%s)", text, "cfn", str(), true);
        return str("cfnd");
    }
    str dnd = starcode_do_not_disturb(*this, text);
    if (!dnd.empty()) return dnd;
    if (m.prefix("code_roomcleaned", argument)) return starcode_room_cleaned(*this, argument);
    str agent = starcode_agent_all_groups(*this, text);
    if (agent.empty()) agent = starcode_agent_one_group(*this, text);
    if (!agent.empty()) return agent;
    if (m.exact("code_play_recs")) return starcode_play_recordings_code(*this, true, str());
    if (m.prefix("code_play_recs", argument)) return starcode_play_recordings_code(*this, false, argument);
    if (m.exact("code_intercom")) return str("ie");
    if (m.prefix("code_intercom")) return str("not_allowed");
    if (m.exact("code_clrvm")) return starcode_clear_vm_indicator(*this, text);
    if (m.prefix("code_govm", argument)) return starcode_deposit_code(*this, argument);
    if (m.prefix("code_readvm", argument)) {
        i1 = argument;
        return str("readvm");
    }
    if (m.prefix("code_rec", argument)) return starcode_record_code(*this, text, argument, internal);
    if (m.exact("code_banoe")) {
        starcode_change_setting(*this, "Block anonymous calls on (%s)", text, "anonymous", str("true"), true);
        return str("banoe");
    }
    if (m.exact("code_banod")) {
        starcode_change_setting(*this, "Block anonymous calls off (%s)", text, "anonymous", str("false"), true);
        return str("banod");
    }
    if (m.exact("code_vme")) return starcode_voicemail_email(*this, text, true);
    if (m.exact("code_vmd")) return starcode_voicemail_email(*this, text, false);
    if (m.prefix("code_cfaa", argument)) return starcode_group_redirection(*this, argument);
    if (m.prefix("code_cfae", argument)) return starcode_forward(*this, forward_kind::all, text, argument);
    if (m.prefix("code_cfbe", argument)) return starcode_forward(*this, forward_kind::busy, text, argument);
    if (m.prefix("code_cfne", argument)) return starcode_forward(*this, forward_kind::no_answer, text, argument);
    if (m.prefix("code_park", argument)) return starcode_park(*this, argument);
    if (m.exact("code_retrieve")) return str("re");
    if (m.prefix("code_conf", argument)) return starcode_conference(*this, argument);
    // The codes below that count as not matched let the comparison go on.
    str done;
    if (m.prefix("code_transfer", argument)) done = starcode_transfer(*this, argument);
    if (done.empty() && m.exact("code_c2")) done = starcode_call_to_cell(*this, false);
    if (done.empty() && m.exact("code_c3")) done = starcode_call_to_cell(*this, true);
    constexpr std::pair<const char*, join_kind> joins[] = {{"code_barge", join_kind::barge},
                                                           {"code_teach", join_kind::teach},
                                                           {"code_mixin", join_kind::mixin},
                                                           {"code_listen", join_kind::listen}};
    for (const auto& [column, kind] : joins)
        if (done.empty() && m.prefix(column, argument)) done = starcode_join_call(*this, kind, argument);
    if (!done.empty()) return done;
    if (m.prefix("code_wakeup", argument)) return starcode_wakeup_code(*this, argument);
    if (m.exact("code_credit")) return str("credit");
    if (m.prefix("code_cleanup", argument)) return starcode_room_cleanup(*this, argument);
    if (m.prefix("code_cm")) {
        i3 = str();
        return str("cm");
    }
    if (m.prefix("code_ob", argument)) {
        str offer = starcode_outbound_list(*this, argument);
        if (!offer.empty()) return offer;
    }
    if (m.exact("code_echo")) return str("echo");
    return str("unavail");
}
