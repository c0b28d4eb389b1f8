// Intercom calls (the domain's intercom code and an extension name) and
// cell-prefix calls (its cell-call code and an extension name): the
// attendant rings only the extension's idle desk phones, with the intercom
// ring tone when exactly one is left, or only its cell phones.
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/extension/member_caller_display.h"
#include "apps/extension/do_not_disturb.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/caller_authorisation.h"
#include "calls/caller_identification.h"
#include "calls/outgoing_legs.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "db/schema.h"
#include "media/ringtone_header.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

db_table& ic_cobjs() { return memory_table(table_id::cobjs); }

// The reason a registration is not rung by intercom; empty when it is.
str ic_skip_reason(int32_t registration, const str& extension_name, const str& excluded_agents) {
    db_table& regs = memory_table(table_id::registrations);
    str contact = regs.get(registration, str("contact"));
    // A contact with the parameter wrtc=true belongs to an app, which intercom leaves out.
    if (name_addr(contact).uri().get_parameter(str("wrtc")) == "true")
        return str("Registration %s for extension %s is an app and will not be called during intercom",
                   format_arg_str(contact), format_arg_str(extension_name));
    str call_id = regs.get(registration, str("callid"));
    // A leg that carries the registration's call id in "reg" shows that the phone is already in a
    // call. An empty id is not searched, as it could match legs without a registration.
    if (!call_id.empty() && memory_table(table_id::legs).find(str("reg"), call_id) != 0)
        return str("Registration %s for extension %s has another call and will not be called during intercom",
                   format_arg_str(contact), format_arg_str(extension_name));
    str agent = regs.get(registration, str("user_agent")).to_lower();
    // Without a user agent the word list cannot match, so the phone is rung.
    if (agent.empty()) return str();
    for (int i = 0;; ++i) {
        str word = excluded_agents.field(i, ' ').to_lower();
        if (word.empty()) break;
        // A word matches anywhere in the agent and regardless of case: "desk" excludes "MyDesk
        // 1.2". The list ends at its first empty field.
        if (agent.find(word) >= 0)
            return str("User-Agent %s matches %s and will not be called during intercom", format_arg_str(agent),
                       format_arg_str(word));
    }
    return str();
}

}  // namespace

// The common start of both: everything of an earlier application goes, and
// the name is looked up; false when it names no account.
bool attendant_cobj::prepare_special_call(const str& name) {
    update_call_state_times(call, str());
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(call, false);
    // Back to idle, so that on_progress may set alerting again. It would leave a call that still
    // counted as connected unchanged.
    set_call_state(call, str("idle"));
    dest_name = name;
    number = str();
    name_file = str();
    candidates = str();
    search = str();
    // A noted transfer origin is dropped too. If it stayed, the busy and unavailable endings would
    // send this new call back there.
    next_dest = str();
    welcome_count = 0;
    dest = find_account(domain, name);
    if (dest != 0) return true;
    set_state("not_existing");
    return false;
}

// The busy ending of both when the extension takes no further call or is
// in do-not-disturb for the caller; true when it ran.
bool attendant_cobj::ends_busy(const offer_check& check) {
    // Room for the call is checked before do-not-disturb, which is judged for the calling
    // extension. Either way handle_busy may forward the call or give it to the mailbox, so the
    // callers return at once on true.
    if (!extension_can_take_call(dest, check)) {
        log(5, str("Extension %s has already maximum number of calls", format_arg_str(dest_name)));
        handle_busy();
        return true;
    }
    if (!extension_in_dnd(dest, caller_extension())) return false;
    handle_busy();
    return true;
}

// The name, the busy checks and the registrations are settled first, and each can end the call
// before something rings. Then the caller display is built, the registrations are filtered through
// ic_skip_reason, and one set of legs is created for what remains.
void attendant_cobj::start_intercom(const str& name) {
    if (!prepare_special_call(name)) return;
    offer_check check;
    check.call_waiting = true;
    check.single_call = true;
    if (ends_busy(check)) return;
    registered_contacts contacts = get_registered_contacts(dest);
    if (contacts.count() == 0) {
        handle_unavailable();
        return;
    }
    mark_call_private(call, dest);
    str display;
    int32_t alias_row = ic_cobjs().get(call, str("il")).to_int();
    // The text of the dialled alias goes first as the display name, and the attendant's own
    // display is the fallback.
    if (alias_row != 0) display = memory_table(table_id::user_alias).get(alias_row, str("text"));
    if (display.empty()) display = attendant_setting("display");
    str from_mode =
        attendant_row != 0 ? attendant_setting("from_header") : get_account_setting(dest, str("from_header"));
    // Remembered here and written back once the legs exist, so the row keeps the value it came
    // with whatever the steps between do to it.
    str clip = ic_cobjs().get(call, str("clip"));
    str from = member_caller_display(domain, call, dest, display, from_mode).format();
    str to = set_caller_name_from_address_book(domain, dest, name_addr(ic_cobjs().get(call, str("to")))).to_string();
    bool secure = memory_table(table_id::legs).get(leg, str("sec")) == "true";
    str excluded;
    ctrl_read_registry(setting_no_intercom, excluded);
    id_set left;
    for (int32_t registration : contacts.contacts) {
        str reason = ic_skip_reason(registration, name, excluded);
        if (reason.empty())
            left.insert(registration);
        else
            log(9, reason);
    }
    // Of three registrations, say one is an app, one is in a call and one is idle: one is left and
    // gets the intercom ring tone. With two idle phones, or none, the call rings normally, with
    // the extension's own melody if it has one.
    if (left.size() == 1) {
        // The service may not be installed; an empty melody is then set instead of calling a null
        // function.
        const auto intercom = ringtone_services_to_install().intercom_ringtone;
        ic_cobjs().set(call, str("melody"), intercom ? intercom() : str(), db_write::notify);
    } else {
        log(7, str("Extension %s has more than %d regs, not performing intercom", format_arg_str(name),
                   format_arg_int(static_cast<int32_t>(left.size()))));
        str melody = get_account_setting(dest, str("melody"));
        if (!melody.empty()) ic_cobjs().set(call, str("melody"), melody, db_write::notify);
    }
    // Teams accounts and push tokens are rung too, but they do not count towards the one phone
    // that decides on the intercom tone. With nothing left in the three sets, no legs are
    // requested.
    if (left.size() + contacts.teams_accounts.size() + contacts.push_tokens.size() > 0)
        create_call_legs({left, contacts.teams_accounts, contacts.push_tokens}, call, leg, from, to, dest, secure,
                         false);
    ic_cobjs().set(call, str("clip"), clip, db_write::notify);
    set_state("noise");
}

// Follows the same start and busy checks as start_intercom, then leaves the desk phones out and
// rings the cell phones.
void attendant_cobj::start_cell_call(const str& name) {
    state = str("noise");
    if (!prepare_special_call(name)) return;
    // In such a domain the callee shown becomes the extension's account instead of the dialled
    // code and name, both in the call's row and on the port.
    if (domain_canon_enabled(domain)) {
        str to = account_name_addr(dest);
        ic_cobjs().set(call, str("to"), to, db_write::notify);
        post_dialog_cid(port, to);
    }
    offer_check check;
    check.call_waiting = true;
    // A caller's leg without an extension comes from outside, and the check of the extension's
    // room for calls is told so.
    check.external = memory_table(table_id::legs).get(leg, str("ext")).empty();
    if (ends_busy(check)) return;
    int64_t numbers = 0;
    ring_cell_phones(numbers);
    // ring_cell_phones reports through numbers how many it found. With 0 nothing rings, so the
    // unavailable ending takes over at once instead of leaving the caller waiting.
    if (numbers == 0) handle_unavailable();
}
