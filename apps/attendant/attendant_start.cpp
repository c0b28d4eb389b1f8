// The start of an attendant call: the checks before anything rings (black
// list and suspected SPAM, permission, do-not-disturb, forwarding, contacts,
// capacity, screening), then the legs to the extension's devices and the
// ring timers; or the first state of an auto attendant.
#include <algorithm>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "accounts/registered_contacts.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/extension/cell_phones.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/extension/member_caller_display.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/notices/account_notices.h"
#include "apps/paging/call_announcement.h"
#include "apps/ring_melodies.h"
#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_limits.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/caller_authorisation.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/leg_moves.h"
#include "calls/outgoing_legs.h"
#include "channel/audio_posters.h"
#include "core/format.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// Brings a call from its first checks to ringing devices or to the menu. start and
// restart_with_name both reset the call and then choose between start_auto_attendant and
// call_destination. call_destination hands other account types to their application and sends
// extensions to ring_extension, where the order of the checks decides which rule wins.
// ring_devices creates the legs and reports how many, and a result of 0 means that nobody would
// answer. When the call is handed to another object, `call` is set to 0 here so that this object
// no longer acts on it.
db_table& st_cobjs() { return memory_table(table_id::cobjs); }

// The value of an "extensions" column of the account.
str st_extension_column(int32_t account, const char* column) {
    // The "extensions" row is found through the account's "id" column. An account without such a
    // row gives an empty text, which callers treat as "not set".
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    if (row == 0) return str();
    return memory_table(table_id::extensions).get(row, str(column));
}

// The application type that a destination account's type starts.
struct st_account_application {
    const char* account_type;
    const char* application;
};
// Extensions are left out on purpose: they ring through ring_extension and do not start another
// application.
constexpr st_account_application st_applications[] = {
    {"attendants", "attendant"},   {"callingcards", "extcall"}, {"hunts", "hunt"},
    {"conferences", "conference"}, {"hoots", "hoot"},           {"acds", "acd"},
    {"srvflags", "srvflag"},       {"ivrnodes", "ivrnode"},     {"alerts", "alert"},
};

// A name-addr of the domain: the user at the domain's name, with a display
// name when one is given.
str st_domain_name_addr(int32_t domain, const str& user, const str& display) {
    str uri("<sip:%s@%s>", format_arg_str(user), format_arg_str(domain_name(domain)));
    if (display.empty()) return uri;
    return quote_display_name(display) + str(" ") + uri;
}

}  // namespace

// Starts the call for `account`, or the menu when it is 0. The reset at the top makes the call
// idle, without timers and without legs other than the caller's, whatever it did before.
void attendant_cobj::start(int32_t account, bool check_cell_caller, int32_t alias) {
    update_call_state_times(call, str());
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(call, false);
    set_call_state(call, str("idle"));
    // Only outside callers are tested for spam. An attendant may name an "anonymous_dest" that
    // takes such calls; without one the caller is reported by mail and refused with 486.
    if (caller_extension() == 0 && call_is_spam(call, user, domain)) {
        str target;
        if (account_is_attendant(user)) target = normalize_number(domain, attendant_setting("anonymous_dest"));
        if (target.empty()) {
            str caller = call_to_global_number(domain, caller_number());
            log(5, str("Caller %s is on black list, dropping the call", format_arg_str(caller)));
            if (account_is_extension(account))
                send_blacklisted_call_email(account, caller);
            else
                send_domain_blacklisted_call_email(caller, domain);
            set_call_state(call, str("idle"));
            hangup_call(call, 486, str("Number Blacklisted"), false);
            return;
        }
        log(7, str("Call being redirected to %s because of suspected SPAM detection", format_arg_str(target)));
        // The user and the call are copied first, because `call` must be 0 before dial_number
        // takes the call over.
        int32_t from = user;
        int32_t handed = call;
        call = 0;
        dial_number(from, select_dial_plan(from), handed, target);
        return;
    }
    // Input and results of an earlier round are cleared, since leftovers in `search` or
    // `candidates` would mix with the next keys.
    dest_name = account == 0 ? str() : account_name(account);
    dest_alias = alias;
    number = str();
    name_file = str();
    candidates = str();
    search = str();
    next_dest = str();
    dest = 0;
    welcome_count = 0;
    // True means that the call has been dealt with as one from a cell phone, so nothing may
    // follow.
    if (check_cell_caller && handle_cell_phone_caller()) return;
    set_first_language();
    if (account == 0) {
        start_auto_attendant(true, false);
        return;
    }
    int32_t caller = caller_extension();
    // An extension may call itself without the permission; ring_extension can turn that into a
    // mailbox call.
    if (caller == account || has_permission_on(caller, account, str(permission_word::call))) {
        dest = account;
        call_destination();
        return;
    }
    // A call that is already connected can no longer be refused with a status code, so the caller
    // hears an announcement instead of the 403 below.
    if (st_cobjs().get(call, str("state")) == "connected") {
        set_state("pdenied");
        return;
    }
    // Without permission the busy forwarding is the last way out. A target that is the account
    // itself or the caller is passed over, as it would send the call in a circle.
    str target = normalize_number(domain, get_account_setting(account, str("cfb")));
    if (!target.empty() && find_account(domain, target) != account && !caller_is(target) &&
        forwarding_condition_met(domain, account, get_account_setting(account, str("cfb_times")), leg,
                                 get_account_setting(account, str("cfb_numbers")))) {
        // `dest` was reset to 0 above and has to name the forwarding extension before the
        // redirect.
        dest = account;
        redirect(target, str("user-busy"));
        return;
    }
    set_call_state(call, str("idle"));
    hangup_call(call, 403, str("Forbidden"), false);
}

// Begins again for a name that another part of the system has chosen. It resets the same members
// as start, but makes neither the spam nor the permission check. An empty name opens the menu, and
// an unknown one leaves `dest` at 0, which call_destination answers with "not_existing".
void attendant_cobj::restart_with_name(const str& name, bool check_cell_caller) {
    update_call_state_times(call, str());
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(call, false);
    set_call_state(call, str("idle"));
    dest_name = name;
    dest_alias = 0;
    number = str();
    name_file = str();
    candidates = str();
    search = str();
    next_dest = str();
    dest = 0;
    welcome_count = 0;
    if (check_cell_caller && handle_cell_phone_caller()) return;
    set_first_language();
    if (!name.empty()) {
        dest = find_account(domain, name);
        call_destination();
        return;
    }
    start_auto_attendant(false, true);
}

// Opens the menu of an auto attendant, unless a redirect rule takes the call first. `from_start`
// adds what a new call needs: fax detection and background music.
void attendant_cobj::start_auto_attendant(bool from_start, bool check_trigger_nocase) {
    if (apply_redirect_rules()) return;
    if (from_start) enable_fax_detection();
    arm_hangup_timer();
    str trigger = attendant_setting("name_trigger");
    if (check_trigger_nocase ? trigger.equals_nocase("start") : trigger.to_lower() == "start") {
        search = str();
        set_state("search_name");
        return;
    }
    // Ringing before the greeting makes sense only for a trunk call that is not yet connected.
    // This must be read before the next step, which sets the call to "connected".
    bool wait = !(st_cobjs().get(call, str("state")) == "connected") &&
                !memory_table(table_id::legs).get(leg, str("trunk")).empty() &&
                !attendant_setting("answer_wait").empty();
    set_call_state(call, str("connected"));
    // The state is assigned directly, and the prompt is played further down once the music source
    // has been posted.
    state = str(wait ? "wait" : "welcome");
    update_call_state_times(call, str("dt"));
    if (from_start) {
        str source, seek;
        int32_t volume = 100;
        moh_source(source, seek, volume);
        post_set_mohfile(port, source, seek, volume * 65536 / 100, 4);
    }
    play_prompt(state_prompt());
    if (attendant_row != 0) announce_call(call, attendant_setting("announce"));
}

// Sends the call to `dest` according to its account type. The menu's fax detection and music are
// stopped first, since they would otherwise go on under the ringing or the next application.
void attendant_cobj::call_destination() {
    stop_fax_detection();
    post_set_mohfile(port, str(), str(), 0, -512);
    if (dest == 0) {
        set_state("not_existing");
        return;
    }
    if (call_state_hooks().set_extension_lastcall) call_state_hooks().set_extension_lastcall(dest);
    str type = memory_table(table_id::users).get(dest, str("type"));
    if (!(type == "extensions")) {
        if (domain_canon_enabled(domain)) st_cobjs().set(call, str("to"), account_name_addr(dest), db_write::notify);
        update_call_state_times(call, str());
        const st_account_application* found = nullptr;
        for (const st_account_application& a : st_applications)
            if (type == a.account_type) found = &a;
        int32_t handed = call;
        int32_t account = dest;
        if (found) {
            // The new owner is recorded before its application starts, so that the application
            // finds the call under its own account.
            set_call_user(handed, account, str(found->application), 0);
            if (type == "attendants") {
                // The next attendant works on the same call, so this object lets go of it first.
                // The new one starts with an empty name and therefore opens its own menu.
                call = 0;
                attendant_cobj next(handed, 0);
                next.restart_with_name(str(), true);
                return;
            }
            call_start begin;
            begin.account = 0;
            start_call_application(handed, str(found->application), begin);
        }
        call = 0;
        return;
    }
    ring_extension();
}

// Goes through the rules of an extension from strongest to weakest: mailbox-only use,
// do-not-disturb, unconditional forwarding, no reachable device, capacity, then screening of the
// caller. The first that applies takes the call, so moving a check changes the behaviour. Only
// when none applies are the timers armed and the devices rung.
void attendant_cobj::ring_extension() {
    db_table& legs = memory_table(table_id::legs);
    st_cobjs().set(call, str("dialplan"), str(select_dial_plan(dest), 0), db_write::notify);
    int32_t caller = caller_extension();
    // Three cases go straight to the mailbox: an extension used only as a mailbox, one set to
    // receive fax, and an extension that calls itself, unless the domain has switched
    // "mailbox_call" off.
    if (get_account_setting(dest, str("euse")) == "mailbox" || get_account_setting(dest, str("mb_enable")) == "fax" ||
        (!(memory_table(table_id::domains).get(domain, str("mailbox_call")) == "false") && caller == dest)) {
        set_call_user(call, dest, str("mailbox"), 0);
        send_to_mailbox(str("unconditional"), 0);
        return;
    }
    send_agent_connect_info(call, dest);
    st_cobjs().set(call, str("ia"), str(dest, 0), db_write::notify);
    str no_answer_target;
    if (forwarding_condition_met(domain, dest, st_extension_column(dest, "cfn_times"), leg,
                                 st_extension_column(dest, "cfn_numbers")))
        no_answer_target = normalize_number(domain, st_extension_column(dest, "cfn"));
    int32_t mailbox_timeout = mailbox_timeout_seconds(dest);
    // 100000 means "no timer". With a no-answer target the forwarding timer is used, without one
    // the plain no-answer timer, so the two are not armed together. With a target and 20 seconds,
    // "extension" fires after 20 and "noanswer" is not scheduled.
    int32_t forward_timeout = no_answer_target.empty() ? 100000 : no_answer_timeout_seconds(dest);
    int32_t no_answer_timeout = no_answer_target.empty() ? no_answer_timeout_seconds(dest) : 100000;
    // Comes before the forwarding check, so do-not-disturb wins over unconditional forwarding.
    if (extension_in_dnd(dest, caller)) {
        handle_busy();
        return;
    }
    str cfa = normalize_number(domain, st_extension_column(dest, "cfa"));
    // Forwarding to the caller's own number is skipped, because the call would come back to where
    // it started.
    if (!cfa.empty() && !caller_is(cfa) &&
        forwarding_condition_met(domain, dest, st_extension_column(dest, "cfa_times"), leg,
                                 st_extension_column(dest, "cfa_numbers"))) {
        redirect(cfa, str("unconditional"));
        return;
    }
    registered_contacts contacts = get_registered_contacts(dest);
    bool cells_in_use = true;
    if (!cell_phone_rings_now(dest)) {
        log(8, str("Extension %s is outside of working hours", format_arg_str(account_name(dest))));
        // Outside working hours app push, web push contacts and cell phones stay quiet, while the
        // other registered devices still ring.
        contacts.push_tokens = id_set();
        for (int32_t row : contacts.webrtc_push) contacts.contacts.erase(row);
        cells_in_use = false;
    }
    str caller_global = call_to_global_number(domain, caller_number());
    bool cells_ring = cells_in_use && cell_phone_rings_for_caller(dest, caller_global);
    // With no registered device the call goes to "cfd" if that is set. A cell phone that may ring
    // keeps the call alive even without one.
    if (contacts.count() == 0) {
        str cfd = normalize_number(domain, st_extension_column(dest, "cfd"));
        if (!cfd.empty() && !caller_is(cfd)) {
            redirect(cfd, str("out-of-service"));
            return;
        }
        if (!cells_ring) {
            handle_unavailable();
            return;
        }
    }
    offer_check check;
    check.call_waiting = true;
    check.external = caller == 0;
    if (!extension_can_take_call(dest, check)) {
        handle_busy();
        return;
    }
    str mode = st_extension_column(dest, "anonymous");
    // The extension's own setting goes first, and the domain's applies when it is empty.
    if (mode.empty()) mode = memory_table(table_id::domains).get(domain, str("anonymous"));
    str caller_text = caller_number();
    // "all" asks each trunk caller for a name, suspected or not, and so comes before the spam
    // test.
    if (mode == "all" && !legs.get(leg, str("trunk")).empty()) {
        ask_caller_name();
        return;
    }
    // From here only outside callers under suspicion are handled, each mode ending the attempt in
    // its own way. With none of the four modes below, a caller scored "black" is blocked and
    // another suspect rings through.
    if (caller == 0 && call_is_spam(call, dest, domain)) {
        if (mode == "true") {
            log(7, str("Block suspected SPAM caller %s", format_arg_str(caller_text)));
            handle_blocked();
            return;
        }
        if (mode == "ask") {
            log(7, str("Ask suspected SPAM caller %s for name", format_arg_str(caller_text)));
            ask_caller_name();
            return;
        }
        if (mode == "mailbox") {
            if (mailbox_enabled(dest)) {
                log(7, str("Send suspected SPAM caller %s to mailbox", format_arg_str(caller_text)));
                send_to_mailbox(str("user-busy"), 0);
            } else {
                log(7, str("No mailbox for suspected SPAM caller %s, disconnecting", format_arg_str(caller_text)));
                destination_unavailable(str("busy"), 486, str("Busy Here"));
            }
            return;
        }
        if (mode == "reject") {
            log(7, str("Reject suspected SPAM caller %s", format_arg_str(caller_text)));
            send_blacklisted_call_email(dest, caller_text);
            set_state("blocked");
            return;
        }
        if (st_cobjs().get(call, str("score")) == "black") {
            log(7, str("Caller %s is on black list", format_arg_str(caller_text)));
            send_blacklisted_call_email(dest, caller_text);
            set_state("blocked");
            return;
        }
    }
    if (caller != 0) {
        db_table& callbacks = memory_table(table_id::autocallback);
        // The two extensions are calling each other now, so callbacks waiting between them in
        // either direction have served their purpose.
        callbacks.delete_where2(str("tuser"), str(dest, 0), str("fuser"), str(caller, 0));
        callbacks.delete_where2(str("tuser"), str(caller, 0), str("fuser"), str(dest, 0));
    }
    name_addr caller_address(st_cobjs().get(call, str("from")));
    // Remembers the caller for a later call return; an unknown address would leave nothing to
    // call.
    if (!is_unknown_name_address(domain, caller_address))
        set_account_settings(dest, str("call_return"), caller_address.uri().to_string());
    if (mailbox_timeout != 100000) schedule(mailbox_timeout, "mailbox");
    if (forward_timeout != 100000) schedule(forward_timeout, "extension");
    if (no_answer_timeout != 100000) schedule(no_answer_timeout, "noanswer");
    if (ring_devices(contacts, cells_ring) == 0) {
        handle_unavailable();
        return;
    }
    set_state(contacts.push_tokens.size() > 0 ? "findapp" : "noise");
}

// Rings the devices of `dest`, those of its hunt members and, if due, the cell phones. It returns
// the number of legs created, and callers must treat 0 as "nothing rings".
int64_t attendant_cobj::ring_devices(const registered_contacts& contacts, bool cells_ring) {
    db_table& legs = memory_table(table_id::legs);
    registered_contacts hunt;
    if (hunt_condition_met()) {
        std::vector<str> names;
        for (int i = 0;; ++i) {
            str word = st_extension_column(dest, "hunt").field(i, ' ');
            if (word.empty()) break;
            names.push_back(word);
        }
        // Sorted and made unique so that a name listed twice is looked up once: "42 41 42" becomes
        // "41", "42".
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const str& name : names) {
            int32_t member = find_account(domain, name);
            if (member == 0 || !account_is_extension(member)) continue;
            registered_contacts more = get_registered_contacts(member);
            for (int32_t row : more.contacts) hunt.contacts.insert(row);
            for (int32_t row : more.teams_accounts) hunt.teams_accounts.insert(row);
        }
    }
    int64_t reach = contacts.count() + hunt.contacts.size() + hunt.teams_accounts.size();
    int32_t cell_delay = st_extension_column(dest, "cell_time").to_int();
    bool has_cells = memory_table(table_id::cells).count(str("user"), str(dest, 0)) > 0;
    // Cell phones ring later only if something else rings meanwhile. With "cell_time" 10 and two
    // devices the "cell" timer is set to 10 seconds; with no device they are rung at once at the
    // end of this method. An empty "cell_time" does neither.
    if (cells_ring && has_cells && reach > 0 && cell_delay > 0) schedule(cell_delay, "cell");
    set_call_state(call, str("alerting"));
    // What the rung devices show.
    str display;
    int32_t alias_row = st_cobjs().get(call, str("il")).to_int();
    // The text of the alias in the call's "il" column takes precedence over the attendant's
    // "display" setting.
    if (alias_row != 0) display = memory_table(table_id::user_alias).get(alias_row, str("text"));
    if (display.empty()) display = attendant_setting("display");
    str from_mode =
        attendant_row != 0 ? attendant_setting("from_header") : get_account_setting(dest, str("from_header"));
    str from = member_caller_display(domain, call, dest, display, from_mode).format();
    str to;
    // When the caller dialled an alias, the devices show that alias as the destination, with the
    // extension's display name if the alias has no text.
    if (dest_alias != 0) {
        db_table& aliases = memory_table(table_id::user_alias);
        str alias_name = call_to_local_number(domain, aliases.get(dest_alias, str("name")));
        str alias_text = aliases.get(dest_alias, str("text"));
        if (alias_text.empty()) alias_text = account_display_name(dest);
        to = st_domain_name_addr(domain, alias_name, alias_text);
    } else {
        to = st_domain_name_addr(domain, account_name(dest), account_display_name(dest));
    }
    bool secure = legs.get(leg, str("sec")) == "true";
    // Kept here and put back after the legs are made, so that the call ends up with the value it
    // had before.
    str clip = st_cobjs().get(call, str("clip"));
    str melody = get_account_setting(dest, str("melody"));
    // The extension's own melody wins, then one already set on the call. The default depends on
    // whether the caller's leg belongs to an extension.
    if (!melody.empty())
        st_cobjs().set(call, str("melody"), melody, db_write::notify);
    else if (st_cobjs().get(call, str("melody")).empty())
        st_cobjs().set(call, str("melody"),
                       legs.get(leg, str("ext")).empty() ? ring_melody_external() : ring_melody_internal(),
                       db_write::notify);
    mark_call_private(call, dest);
    str ppi = legs.get(st_cobjs().get(call, str("leg")).to_int(), str("ppi"));
    id_set created = create_call_legs_ex({contacts.contacts, contacts.teams_accounts, contacts.push_tokens}, call, leg,
                                         from, to, ppi, dest, secure, false);
    int64_t made = created.size();
    if (hunt.contacts.size() + hunt.teams_accounts.size() > 0) {
        // Hunt members are rung on behalf of `dest`, so a diversion is set while their legs are
        // created. It is removed afterwards only if it was added here; an earlier diversion is
        // left as it was. The first batch is created before this and does not carry it.
        bool set_diversion = st_cobjs().get(call, str("diversion")).empty();
        if (set_diversion) set_call_diversion(call, dest, str("unconditional"));
        made += create_call_legs_ex({hunt.contacts, hunt.teams_accounts, id_set()}, call, leg, from, to, ppi, dest,
                                    secure, false)
                    .size();
        if (set_diversion) st_cobjs().set(call, str("diversion"), str(), db_write::notify);
    }
    st_cobjs().set(call, str("clip"), clip, db_write::notify);
    int64_t cell_numbers = 0;
    if (cells_ring && !st_extension_column(dest, "cell_time").empty() && (reach == 0 || cell_delay == 0))
        made += ring_cell_phones(cell_numbers);
    return made;
}

// Rings the extension after an anonymous caller has been asked for a name. Contacts, working hours
// and capacity are looked up afresh, as they may have changed while the caller was speaking.
void attendant_cobj::intercept_anonymous_call() {
    registered_contacts contacts = get_registered_contacts(dest);
    str caller_global = call_to_global_number(domain, caller_number());
    bool cells_ring = false;
    if (!cell_phone_rings_now(dest)) {
        log(8, str("Extension %s is outside of working hours", format_arg_str(account_name(dest))));
        contacts.push_tokens = id_set();
        for (int32_t row : contacts.webrtc_push) contacts.contacts.erase(row);
    } else {
        cells_ring = cell_phone_rings_for_caller(dest, caller_global);
    }
    if (contacts.contacts.empty() && contacts.teams_accounts.empty() && contacts.push_tokens.empty() && !cells_ring) {
        log(5, str("Registration lost while anonymous call intercept"));
        handle_unavailable();
        return;
    }
    offer_check check;
    check.call_waiting = true;
    check.external = caller_extension() == 0;
    if (!extension_can_take_call(dest, check)) {
        log(5, str("Extension has too many calls to complete anonymous intercept"));
        handle_unavailable();
        return;
    }
    str no_answer_target;
    if (forwarding_condition_met(domain, dest, st_extension_column(dest, "cfn_times"), leg,
                                 st_extension_column(dest, "cfn_numbers")))
        no_answer_target = normalize_number(domain, st_extension_column(dest, "cfn"));
    int32_t mailbox_timeout = mailbox_timeout_seconds(dest);
    // Unlike in ring_extension, the no-answer timer is armed only when there is neither a mailbox
    // timer nor a forwarding target. The forwarding timer can run beside the mailbox timer, and
    // the shorter one then fires first.
    if (mailbox_timeout != 100000)
        schedule(mailbox_timeout, "mailbox");
    else if (no_answer_target.empty())
        schedule(no_answer_timeout_seconds(dest), "noanswer");
    if (!no_answer_target.empty()) schedule(no_answer_timeout_seconds(dest), "extension");
    // Nothing that could ring (a cell phone that rings for the caller, but
    // no cell number): the caller would wait for nothing.
    if (ring_devices(contacts, cells_ring) == 0) {
        handle_unavailable();
        return;
    }
    // on_dtmf reads this state to tell that the intercept succeeded.
    set_state("ask3");
}
