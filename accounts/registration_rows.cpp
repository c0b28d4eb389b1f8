// The control half's registrar: decisions on forwarded bindings and the
// rows that keep them.
#include "accounts/registration_rows.h"

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/account_settings.h"
#include "accounts/device_registrations.h"
#include "accounts/registered_contacts.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/device_syslog.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "system/resource_usage.h"

namespace {

registration_request_services rr_services;
int32_t min_expires = 30;
int32_t max_expires = 360;

const registration_removal_services& removal() { return registration_removal_services_to_install(); }

// The value of the leading digits (0 for none), capped at one day short of
// 32 bits so that the expiry arithmetic never overflows.
int32_t leading_number(const str& text) {
    int64_t value = 0;
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 2000000000) return 2000000000;
    }
    return static_cast<int32_t>(value);
}

// Minimum and maximum as the settings give them now.
void compute_expiry_bounds() {
    min_expires = ctrl_read_registry(setting_min_expires).to_int();
    if (min_expires < 1) min_expires = 30;
    max_expires = ctrl_read_registry(setting_max_expires).to_int();
    if (max_expires < min_expires) max_expires = min_expires;
}

int32_t clamp_expiry(const str& event, int32_t expiry) {
    if (event.empty()) return expiry < min_expires ? min_expires : expiry > max_expires ? max_expires : expiry;
    if (event == "as-feature-event" || event == "message-summary") {
        int64_t low = 5 * static_cast<int64_t>(min_expires), high = 5 * static_cast<int64_t>(max_expires);
        return static_cast<int32_t>(expiry < low ? low : expiry > high ? high : expiry);
    }
    int32_t sub = ctrl_read_registry(setting_sub_expires).to_int();  // "dialog"
    return sub < min_expires ? min_expires : sub;
}

// The event package: the first ';' field, whitespace removed, lower case.
str event_package(const str& header) {
    str out;
    str first = header.field(0, ';');
    for (int i = 0; i < first.length(); ++i) {
        char c = static_cast<char>(first.at(i));
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    }
    return out.to_lower();
}

bool known_event(const str& event) {
    return event.empty() || event == "message-summary" || event == "dialog" || event == "as-feature-event";
}

// Writes the expiry instant of a row: date always, ad (storing the row
// file) only when registrations are to survive a restart.  False when that
// store failed: the row is then back as its file holds it (gone when it
// had none).
int32_t expiry_grace(int32_t expiry) { return expiry > 0 ? ctrl_read_registry(setting_reg_grace).to_int() : 0; }

// The expiry instant on the scheduler clock (the column date).
str expiry_date(uint64_t now, int32_t expiry) {
    return u64_to_hex(now + s_to_ns(expiry) + s_to_ns(expiry_grace(expiry)));
}

bool write_expiry(int32_t row, uint64_t now, int32_t expiry) {
    const int32_t grace = expiry_grace(expiry);
    memory_table(table_id::registrations).set(row, str("date"), expiry_date(now, expiry), db_write::none);
    if (ctrl_read_registry(setting_save_registration) != "true") return true;
    uint64_t wall = now_ms() + static_cast<uint64_t>(expiry + static_cast<int64_t>(grace)) * 1000;
    return memory_table(table_id::registrations).set(row, str("ad"), format_seconds_ms(wall), db_write::notify);
}

// The connection id a connection text names: "tcp:ID", "tls:ID", or
// "ttc:...:ID" / "ttl:...:ID"; -1 for none.
int64_t connection_of(const str& text) {
    std::vector<str> fields = split(text, ':');
    str id;
    if (fields.size() >= 2 && (fields[0] == "tcp" || fields[0] == "tls"))
        id = fields[1];
    else if (fields.size() >= 3 && (fields[0] == "ttc" || fields[0] == "ttl"))
        id = fields[2];
    return !id.empty() && id.is_integer() ? id.to_int64() : -1;
}

void raise_connection_timeout(const str& connection, int32_t expiry) {
    int64_t id = connection_of(connection);
    if (id >= 0 && rr_services.raise_connection_timeout) rr_services.raise_connection_timeout(id, expiry + 15);
}

void status_email(int32_t account, const str& text) {
    if (removal().send_registration_status_email) removal().send_registration_status_email(account, text);
}

void stamp_lastcall(int32_t account) {
    if (removal().set_extension_lastcall && account_is_extension(account)) removal().set_extension_lastcall(account);
}

void csta_feature(int32_t account, bool registered) {
    if (rr_services.csta_register_feature) rr_services.csta_register_feature(account, registered);
}

// The source trusted for as long as its registration lasts.
void trust_source(const ip_adr& source, const str& transport, int32_t expiry, const str& comment) {
    if (source.port == 0 || source.address.empty() || expiry <= 0) return;
    ipfilter_add_address(source, source.address.length() * 8 + 16, true,
                         transport == "udp" ? ipfilter_transport::sip_udp : ipfilter_transport::sip_stream, expiry,
                         comment);
}

// The answer of a request decided while its stores go to the disk
// (`registration_request`): kept until they are there when the request
// made a new binding or changed one (`waits`), else given at once, as it
// is for a refresh.
struct held_answer {
    bool waits = false;
    bool given = false;
    int32_t status = 0;
    str reason;
    int32_t expiry = 0;
};
held_answer* answer_held = nullptr;

void answer(const registration_request_record& r, int32_t status, const char* reason, int32_t expiry) {
    if (answer_held && answer_held->waits) {
        *answer_held = held_answer{true, true, status, str(reason), expiry};
        return;
    }
    post_register_response(r.call_id, r.cseq, status, str(reason), expiry);
}

// The seven star-code columns that a subscription's To may begin with.
constexpr std::array<const char*, 7> code_columns = {"code_intercom",     "code_dndt",   "code_c3",  "code_govm",
                                                     "code_agent_toggle", "code_pickup", "code_cfat"};

struct request_target {
    str text;          // the tuser value; empty: nothing to register to
    str matched_code;  // the star code the To began with
    bool agent_toggle = false;
    int32_t to_account = 0;
};

request_target find_target(int32_t from_account, int32_t to_domain, const str& to_user) {
    request_target t;
    t.to_account = find_account(to_domain, to_user);
    if (t.to_account) {
        t.text = str(t.to_account, 0);
        return t;
    }
    if (to_user.length() == 0 || to_user.at(0) != '*') return t;
    db_table& domains = memory_table(table_id::domains);
    for (const char* column : code_columns) {
        str code = domains.get(to_domain, str(column));
        if (code.empty() || code.length() > to_user.length() || to_user.substr(0, code.length()) != code) continue;
        t.matched_code = code;
        str rest = to_user.mid(code.length());
        t.to_account = rest.empty() ? 0 : find_account(to_domain, rest);
        str column_name(column);
        if (column_name == "code_agent_toggle") {
            t.agent_toggle = true;
            t.text = t.to_account ? str("%s%d:%d", format_arg_str(code), format_arg_int(t.to_account),
                                        format_arg_int(from_account))
                                  : str("%s%d", format_arg_str(code), format_arg_int(from_account));
        } else if (column_name == "code_cfat") {
            t.text = str("%s%d", format_arg_str(code), format_arg_int(from_account));
        } else {
            t.text = t.to_account ? str("%s%d", format_arg_str(code), format_arg_int(t.to_account)) : code;
        }
        log_domain_message(log_category::reg, 9, to_domain, "Registering starcode %s to %s", format_arg_str(to_user),
                           format_arg_str(t.text));
        return t;
    }
    return t;
}

// The row of the binding: by instance (kept only for the same target), by
// Call-ID or by contact, each of the same target; 0 for none.  A phone that
// registers several targets under one Call-ID (RFC 3261 asks one per boot)
// has a row for each: taking over another target's row would move a
// binding past the bound of max_regs.
int32_t find_binding_row(const registration_request_record& r, const str& event, const str& target) {
    db_table& regs = memory_table(table_id::registrations);
    if (!r.instance.empty()) {
        int32_t row = regs.find2(str("instance"), r.instance, str("event"), event);
        return row && regs.get(row, str("tuser")) == target ? row : 0;
    }
    if (int32_t row = regs.find3(str("callid"), r.call_id, str("event"), event, str("tuser"), target)) return row;
    return regs.find3(str("tuser"), target, str("contact"), r.contact, str("event"), event);
}

// Whether the account may register this request at all.
bool use_allows_register(int32_t account, const str& connection) {
    str use = get_account_setting(account, str("euse"));
    if (use == "noreg" || use == "mailbox") return false;
    if (use != "app") return true;
    str kind = connection.field(0, ':');
    if (kind != "tcp" && kind != "tls") return false;
    int64_t id = connection_of(connection);
    return id >= 0 && rr_services.connection_is_websocket && rr_services.connection_is_websocket(id);
}

// The bound on an account's bindings: the account's setting, else the
// domain's, else the system's, the first that is a number; -1 for none.
int32_t binding_limit(int32_t account) {
    const str candidates[] = {get_account_setting(account, str("max_regs")),
                              memory_table(table_id::domains).get(account_domain(account), str("max_regs")),
                              ctrl_read_registry(setting_max_regs)};
    for (const str& limit : candidates)
        if (!limit.empty() && limit.is_integer()) return limit.to_int();
    return -1;
}

bool contact_is_browser(const str& contact) {
    // The last entry of the route-and-contact text is the contact itself.
    int comma = contact.find_last(str(","));
    name_addr address(comma >= 0 ? contact.mid(comma + 1) : contact);
    return address.uri().get_parameter(str("wrtc")) == "true";
}

// Notices that a new or refreshed subscription row gets.
void notify_subscription(const str& event, int32_t from_account, const request_target& target, int32_t row,
                         const str& body) {
    if (event == "as-feature-event" && !body.empty() && rr_services.apply_phone_feature_event)
        rr_services.apply_phone_feature_event(from_account, row, body);
    if (event == "message-summary" && rr_services.notify_new_voicemail)
        rr_services.notify_new_voicemail(from_account, row);
    if (event == "dialog") {
        if (target.matched_code.empty()) {
            if (rr_services.notify_dialog_subscription) rr_services.notify_dialog_subscription(target.to_account, row);
        } else if (rr_services.notify_code_subscription) {
            if (target.agent_toggle)
                rr_services.notify_code_subscription(from_account, target.text, row);
            else
                rr_services.notify_code_subscription(target.to_account ? target.to_account : from_account,
                                                     target.matched_code, row);
        }
    }
    if (event == "as-feature-event" && target.to_account && rr_services.send_dnd_forwarding_events)
        rr_services.send_dnd_forwarding_events(target.to_account, row);
}

// Removes every binding of the target for "Contact: *".
void remove_all_bindings(int32_t from_account, const str& event, const str& target, int32_t expiry) {
    if (expiry != 0) {
        log_message(log_category::reg, 3, "Registration: Cannot remove all registrations after a duration");
        return;
    }
    if (event.empty())
        status_email(from_account, str("Account ") + account_name_addr(from_account) +
                                       " requested clearing of registration database");
    id_set rows = memory_table(table_id::registrations).select2(str("tuser"), target, str("event"), event);
    for (int row : rows) delete_registration(row);
}

// A non-zero expiry: the row is found or made and written.  False when the
// request was answered with a refusal.
bool accept_binding(const registration_request_record& r, int32_t from_account, int32_t from_domain, const str& event,
                    const request_target& target, int32_t& expiry, int32_t& row, uint64_t now, bool& new_contact) {
    db_table& regs = memory_table(table_id::registrations);
    bool registering = event.empty();
    if (registering && !use_allows_register(from_account, r.connection)) {
        answer(r, 403, "Forbidden", expiry);
        return false;
    }
    bool new_tags = false;
    if (!row) {
        if (registering) {
            int32_t limit = binding_limit(from_account);
            if (limit >= 0 && regs.count(str("tuser"), target.text, str("event"), str()) >= limit) {
                answer(r, 403, "Too Many Registrations", expiry);
                return false;
            }
            new_contact = true;
        }
        row = regs.new_row(false);
        new_tags = true;
    } else if (!registering && (regs.get(row, str("from")) != r.from || regs.get(row, str("to")) != r.to)) {
        new_tags = true;
        status_email(from_account, str("Account %s changed tags for %s subscription",
                                       format_arg_str(account_name_addr(from_account)), format_arg_str(event)));
    }
    expiry = clamp_expiry(event, expiry);
    if (contact_is_browser(r.contact)) expiry = 86400;
    const std::pair<const char*, str> columns[] = {
        {"domain", str(from_domain, 0)},
        {"from", r.from},
        {"to", r.to},
        {"fuser", str(from_account, 0)},
        {"tuser", target.text},
        {"event", event},
        {"callid", r.call_id},
        {"instance", r.instance},
        {"contact", r.contact},
        {"www", r.web_address},
        {"user_agent", r.user_agent},
        {"un", r.auth_user},
        {"adr", str("%s:%s", format_arg_str(r.transport), format_arg_str(r.source.to_string()))},
        {"socket", r.connection},
    };
    for (const auto& [column, value] : columns) {
        // A binding made or changed is answered once it is on the disk
        // (the To's tag is the server's own, new at every answer).
        if (answer_held && std::string_view(column) != "to" && !(regs.get(row, str(column)) == value))
            answer_held->waits = true;
        regs.set(row, str(column), value, db_write::none);
    }
    if (new_tags) regs.set(row, str("start"), u64_to_hex(now), db_write::none);
    if (!write_expiry(row, now, expiry)) {
        // A binding whose store failed is refused and not kept (RFC 3261
        // section 10.3): the row is back as its file holds it.
        answer(r, 500, "Server Internal Error", expiry);
        new_contact = false;
        return false;
    }
    raise_connection_timeout(r.connection, expiry);
    if (new_contact) {
        usage_registration_added(now, from_domain, from_account);
        record_registration_levels(now, from_domain, from_account);
        csta_feature(from_account, true);
        stamp_lastcall(from_account);
        str address = regs.get(row, str("adr"));
        status_email(from_account, str("Account %s is registering a new contact from %s:%s",
                                       format_arg_str(account_name(from_account)), format_arg_str(r.transport),
                                       format_arg_str(r.source.to_string())));
        if (removal().add_registration_history)
            removal().add_registration_history(from_account, now_ms(), true, r.user_agent, address, r.contact,
                                               static_cast<int32_t>(get_registered_contacts(from_account).count()));
        if (get_account_setting(from_account, str("syslog")) == "true")
            device_syslog_add_id(from_account, r.source.address);
    }
    return true;
}

// A phone that registers a new contact with its device credentials (the
// Authorization user is its MAC) and has not been asked to reload its
// configuration yet is asked now; one without a vendor also opens its
// account for plug-and-play.
void ask_phone_to_resync(const registration_request_record& r, int32_t account, int32_t domain) {
    db_table& macs = memory_table(table_id::macs);
    int32_t mac = r.auth_user.empty() ? 0 : macs.find(str("adr"), r.auth_user);
    if (!mac) return;
    if (macs.get(mac, str("vendor")).empty() && macs.get(mac, str("check-sync")).empty() &&
        ctrl_read_registry(setting_upgrade_check_sync) == "true") {
        log_domain_message(log_category::reg, 4, domain, "MAC %s has no vendor: Request device to reload configuration",
                           format_arg_str(r.auth_user));
        macs.set(mac, str("check-sync"), str("true"), db_write::notify);
        send_check_sync_to_device(r.call_id, r.user_agent);
        int32_t minutes = ctrl_read_registry(setting_pnp_after).to_int();
        if (device_registration_services_to_install().open_plug_and_play)
            device_registration_services_to_install().open_plug_and_play(account, minutes < 1 ? 1 : minutes);
        return;
    }
    check_sync_when_pending(r.auth_user, r.call_id, r.user_agent);
}

}  // namespace

registration_request_services& registration_request_services_to_install() { return rr_services; }

namespace {
void decide_registration(const registration_request_record& r) {
    str event = event_package(r.event);
    if (!known_event(event)) return answer(r, 489, "Bad Event", 0);
    name_addr from(r.from);
    str from_user = from.uri().get_user();
    int32_t from_domain = find_domain(from.uri().host_lowercase());
    int32_t from_account = find_account(from_domain, from_user);
    if (!from_account && event.empty() && is_leased_device(from_user)) {
        int32_t expiry = ctrl_read_registry(setting_min_expires).to_int();
        answer(r, 200, "Ok", expiry);
        note_device_registration(from_user, r.call_id, r.user_agent, r.source, expiry);
        trust_source(r.source, r.transport, expiry, str("REGISTER"));
        check_sync_when_pending(from_user, r.call_id, r.user_agent);
        return;
    }
    if (!from_account) {
        answer(r, 404, "Not Found", 0);
        if (from_domain == 0 && memory_table(table_id::domains).row_count() == 1)
            log_message(log_category::reg, 5,
                        "You have only one domain and the domain %s cannot be found, consider using \"localhost\" "
                        "as the domain name",
                        format_arg_str(from.uri().host_lowercase()));
        return;
    }
    if (account_is_disabled(from_account)) return answer(r, 404, "Not Found", 0);
    name_addr to(r.to);
    int32_t to_domain = find_domain(to.uri().host_lowercase());
    request_target target = find_target(from_account, to_domain, to.uri().get_user());
    if (target.text.empty()) return answer(r, 404, "Not Found", 0);
    if (from_domain != to_domain) return answer(r, 403, "Forbidden", 0);
    if (!account_is_extension(from_account)) return answer(r, 404, "Registration Not Possible", 0);
    // A phone registers for its own account only: ringing another
    // extension's phones is no thing a REGISTER may ask for.
    if (event.empty() && target.to_account && target.matched_code.empty() && target.to_account != from_account)
        return answer(r, 403, "Forbidden", 0);
    // The bare pickup code names no account: it watches the ringing calls
    // of the subscriber's own pickup list, each shown pickable only where
    // the subscriber may pick it up.
    const bool pickup_key = !target.to_account && !target.matched_code.empty() &&
                            target.matched_code == memory_table(table_id::domains).get(to_domain, str("code_pickup"));
    if (event == "dialog" && !pickup_key &&
        !(target.to_account && rr_services.has_blf_permission &&
          rr_services.has_blf_permission(target.to_account, from_account)))
        return answer(r, 403, "Forbidden", 0);
    compute_expiry_bounds();
    uint64_t now = clock_ns();
    if (!r.expiry.is_integer())
        log_domain_message(log_category::reg, 3, to_domain, "Registration: Cannot handle expiration %s",
                           format_arg_str(r.expiry));
    int32_t expiry = leading_number(r.expiry);
    int32_t row = 0;
    bool new_contact = false;
    if (r.contact == "*") {
        remove_all_bindings(from_account, event, target.text, expiry);
        expiry = 0;
    } else {
        row = find_binding_row(r, event, target.text);
        if (expiry != 0) {
            if (!accept_binding(r, from_account, from_domain, event, target, expiry, row, now, new_contact)) return;
        } else {
            // Only a binding or subscription that was there goes out of
            // service: removing what was never registered tells no monitor.
            if (row) {
                delete_registration(row);
                if (target.to_account) csta_feature(target.to_account, false);
            }
            row = 0;
            if (event.empty())
                status_email(from_account,
                             str("Account ") + account_name_addr(from_account) + " is removing a registration");
        }
    }
    answer(r, 200, "Ok", expiry);
    trust_source(r.source, r.transport, expiry, str("REGISTER %s", format_arg_str(account_address(from_account))));
    if (row && memory_table(table_id::registrations).exists(row))
        notify_subscription(event, from_account, target, row, r.body);
    if (new_contact) ask_phone_to_resync(r, from_account, from_domain);
}
}  // namespace

void registration_request(const registration_request_record& r) {
    ctrl_run_mutex.must_own("registration_request", 1);
    if (!rr_services.store_then_answer || ctrl_read_registry(setting_save_registration) != "true")
        return decide_registration(r);
    // A binding that is made or changed and kept is answered once its row
    // is on the disk: the answer says the phone is registered.
    auto held = std::make_shared<held_answer>();
    rr_services.store_then_answer(
        [&] {
            answer_held = held.get();
            decide_registration(r);
            answer_held = nullptr;
        },
        [held, call_id = r.call_id, cseq = r.cseq](int32_t error) {
            if (!held->given) return;
            if (error != 0 && held->status == 200)
                post_register_response(call_id, cseq, 500, str("Server Internal Error"), held->expiry);
            else
                post_register_response(call_id, cseq, held->status, held->reason, held->expiry);
        });
}

namespace {

// Whether `update_exceptions` spares the row's event and agent the resent
// NOTIFY: entries "event:agent" separated by ';', the agent "*" or a prefix
// of the lower-cased User-Agent.
bool notify_exception(const str& event, const str& user_agent) {
    str list = ctrl_read_registry(setting_update_exceptions);
    str agent = user_agent.to_lower();
    const str space(" \t\r\n");
    for (const str& entry : split(list, ';')) {
        int colon = entry.find_char(':');
        if (colon >= 0) {
            str e = entry.substr(0, colon).trim_set(space);
            str a = entry.mid(colon + 1).trim_set(space).to_lower();
            if (!e.empty() && !a.empty() && e == event &&
                (a == "*" || (a.length() <= agent.length() && agent.substr(0, a.length()) == a)))
                return true;
        }
    }
    return false;
}

}  // namespace

void registration_request_update(const str& call_id, uint32_t, const str& expiry_text, const str& body) {
    ctrl_run_mutex.must_own("registration_request_update", 1);
    db_table& regs = memory_table(table_id::registrations);
    int32_t row = regs.find(str("callid"), call_id);
    if (!row) {
        refresh_device_registration(call_id, min_expires);
        return;
    }
    uint64_t now = clock_ns();
    str event = regs.get(row, str("event"));
    int32_t expiry = clamp_expiry(event, leading_number(expiry_text));
    std::map<str, str> binding;
    regs.get_row(row, binding);
    if (!write_expiry(row, now, expiry)) {
        // The server half has answered the refresh already: the binding
        // lives on in memory for its new expiry, and only its stored copy
        // stays behind (its next store writes it).
        binding[str("date")] = expiry_date(now, expiry);
        regs.set_row(row, binding, true);
    }
    raise_connection_timeout(regs.get(row, str("socket")), expiry);
    int32_t from_account = regs.get(row, str("fuser")).to_int();
    stamp_lastcall(from_account);
    if (!body.empty() && event == "as-feature-event") {
        if (rr_services.apply_phone_feature_event) rr_services.apply_phone_feature_event(from_account, row, body);
        if (rr_services.send_dnd_forwarding_events) rr_services.send_dnd_forwarding_events(from_account, row);
    }
    if (!event.empty() && !notify_exception(event, regs.get(row, str("user_agent"))) &&
        !regs.get(row, str("ct")).empty() && rr_services.resend_notify)
        rr_services.resend_notify(row);
}

void delete_registration_by_callid(const str& call_id) {
    if (int32_t row = memory_table(table_id::registrations).find(str("callid"), call_id)) delete_registration(row);
}

bool registration_is_current(int32_t registration, uint64_t now) {
    // A row removed meanwhile (by a reader that an earlier removal's
    // notice ran) is no longer current either.
    if (!memory_table(table_id::registrations).exists(registration)) return false;
    str date = memory_table(table_id::registrations).get(registration, str("date"));
    if (date.empty()) return true;
    // Whole seconds, cut toward zero: a row is kept through the second of
    // its expiry.
    if (ns_diff(hex_to_u64(date), now) / 1000000000 >= 0) return true;
    delete_registration(registration);
    return false;
}

int32_t registration_account(int32_t account) {
    if (!account_is_extension(account)) return account;
    str forward = get_account_setting(account, str("cfr"));
    if (forward.empty()) return account;
    int32_t target = find_account(account_domain(account), forward);
    return target ? target : account;
}

str new_unique_epid() {
    db_table& users = memory_table(table_id::users);
    for (;;) {
        str epid = random_digits10();
        if (!users.find(str("epid"), epid)) return epid;
    }
}

void ctrl_on_register(const str& payload) {
    msg_fields f(payload);
    registration_request_record r;
    r.call_id = f.text(msg_tag::port);
    r.cseq = f.to_unsigned(msg_tag::cseq);
    r.from = f.text(msg_tag::from);
    r.to = f.text(msg_tag::to);
    r.transport = f.text(msg_tag::source);
    r.connection = f.text(msg_tag::connection);
    r.expiry = f.text(msg_tag::expiry);
    r.contact = f.text(msg_tag::contact);
    r.event = f.text(msg_tag::event);
    r.instance = f.text(msg_tag::instance);
    r.web_address = f.text(msg_tag::web_address);
    r.user_agent = f.text(msg_tag::user_agent);
    r.supported = f.text(msg_tag::supported);
    r.proxy_require = f.text(msg_tag::proxy_require);
    r.body = f.text(msg_tag::body);
    r.auth_user = f.text(msg_tag::mac);
    r.source = ip_adr::from_bytes(f.text(msg_tag::address), f.to_int(msg_tag::transport_port));
    registration_request(r);
}

void ctrl_on_register_refresh(const str& payload) {
    msg_fields f(payload);
    str expiry = f.text(msg_tag::expiry);
    registration_request_update(f.text(msg_tag::port), f.to_unsigned(msg_tag::cseq), expiry, f.text(msg_tag::body));
    if (expiry.is_integer() && !expiry.empty())
        trust_source(ip_adr::from_bytes(f.text(msg_tag::address), f.to_int(msg_tag::transport_port)),
                     f.text(msg_tag::source), leading_number(expiry), str());
}

void ctrl_on_registration_expired(const str& payload) {
    delete_registration_by_callid(msg_fields(payload).text(msg_tag::port));
}
