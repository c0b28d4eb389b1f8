// Dialog-info documents and their delivery (see the header).
#include "presence/dialog_info.h"

#include "accounts/account_names.h"
#include "accounts/watch_permissions.h"
#include "apps/mailbox/message_waiting.h"
#include "core/format.h"
#include "db/schema.h"
#include "presence/account_dialogs.h"
#include "presence/presence_services.h"
#include "sip/name_addr.h"

using namespace presence;

namespace {

// Prints dialog lists as dialog-info XML and sends them to single subscriptions, which are rows of
// the registrations table. The path runs from an optional reduction to one ringing call, through
// hiding ringing calls the watcher may not pick up, to printing and the notify. Hiding changes the
// list it is given, so callers pass a copy and never share it between subscribers. In a round with
// many subscribers, dialog_info_texts reuses a printed document when everything that shapes it is
// equal.
db_table& di_registrations() { return memory_table(table_id::registrations); }

const char* state_word(dialog_phase state) {
    switch (state) {
    case dialog_phase::trying: return "trying";
    case dialog_phase::early: return "early";
    case dialog_phase::confirmed: return "confirmed";
    case dialog_phase::terminated: return "terminated";
    }
    return "terminated";
}

// The leading space belongs to the result, so an absent attribute leaves no gap: "a1" for call-id
// gives a space and call-id="a1", an empty value gives nothing.
str optional_attribute(const char* name, const str& value) {
    if (value.empty()) return str();
    return str(" %s=\"%m\"", format_arg_cstr(name), format_arg_str(value));
}

// An ended dialog keeps its identities but loses its targets, and counts as rendering so that no
// hold mark is printed. Only the local side can show hold; the remote side is always passed as
// rendering.
str dialog_element(const dialog_state& d) {
    bool ended = d.state == dialog_phase::terminated;
    str local = format_dialog_participant("local", d.local.display, d.local.identity, ended ? str() : d.local.target,
                                          ended || d.rendering);
    str remote =
        format_dialog_participant("remote", d.remote.display, d.remote.identity, ended ? str() : d.remote.target, true);
    str body("    <state>%s</state>\r\n", format_arg_cstr(state_word(d.state)));
    if (!local.empty()) body = str("%s    %s\r\n", format_arg_str(body), format_arg_str(local));
    if (!remote.empty()) body = str("%s    %s\r\n", format_arg_str(body), format_arg_str(remote));
    return str("  <dialog id=\"%m\"%s%s%s%s>\r\n%s  </dialog>\r\n", format_arg_str(d.id),
               format_arg_str(optional_attribute("call-id", d.cid)),
               format_arg_str(optional_attribute("local-tag", d.local.tag)),
               format_arg_str(optional_attribute("remote-tag", d.remote.tag)),
               format_arg_str(optional_attribute("direction", d.dir)), format_arg_str(body));
}

}  // namespace

// On hold the target element carries the identity with the "+sip.rendering" parameter set to "no",
// and the target argument is ignored. Otherwise a target is printed only when one is given.
str format_dialog_participant(const char* name, const str& display, const str& identity, const str& target,
                              bool rendering) {
    if (display.empty() && identity.empty()) return str();
    str display_attribute = optional_attribute("display", display);
    str target_element;
    if (!rendering)
        target_element = str("<target uri=\"%m\"><param pname=\"+sip.rendering\" pval=\"no\"/></target>",
                             format_arg_str(identity));
    else if (!target.empty())
        target_element = str("<target uri=\"%m\"/>", format_arg_str(target));
    return str("<%s><identity%s>%m</identity>%s</%s>", format_arg_cstr(name), format_arg_str(display_attribute),
               format_arg_str(identity), format_arg_str(target_element), format_arg_cstr(name));
}

str format_dialog_info(const dialog_list& list, const str& entity) {
    str elements;
    for (size_t i = 0; i < list.dialogs.size(); ++i) {
        str element = dialog_element(list.dialogs[i]);
        elements = i == 0 ? element : str("%s %s", format_arg_str(elements), format_arg_str(element));
    }
    // state="full" tells the watcher that the document replaces all it knew, so an empty list
    // clears its dialogs.
    return str("<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"%d\" "
               "state=\"full\" entity=\"%m\">\r\n%s</dialog-info>\r\n",
               format_arg_int(list.version), format_arg_str(entity), format_arg_str(elements));
}

str dialog_info_texts::document(const dialog_list& seen, const str& entity, uint64_t hidden) {
    // A reduced list is the base list's first ringing dialog: its count
    // tells it apart.  Beyond 64 dialogs the hidden bits do not say it all.
    size_t count = seen.dialogs.size();
    if (base_count_ > 64) return format_dialog_info(seen, entity);
    // All four parts must match. With three dialogs stored, a reduced copy has count 1 and the
    // same version, so it cannot be taken for the full list.
    for (const variant& v : variants_)
        if (v.version == seen.version && v.count == count && v.hidden == hidden && v.entity == entity) return v.text;
    str text = format_dialog_info(seen, entity);
    constexpr size_t kept_variants = 8;
    // Once eight variants are kept, further ones are printed on each request instead of replacing
    // an older one.
    if (variants_.size() < kept_variants) variants_.push_back({entity, seen.version, count, hidden, text});
    return text;
}

void send_dialog_info(int32_t account, int32_t row, dialog_list& list, const str& entity, dialog_info_texts* texts) {
    int32_t watcher = di_registrations().get(row, str("fuser")).to_int();
    uint64_t hidden = 0;
    for (size_t i = 0; i < list.dialogs.size(); ++i) {
        dialog_state& d = list.dialogs[i];
        // Only ringing dialogs are hidden, each checked against the dialog's own user. They become
        // "confirmed" without targets, so the watcher sees a busy line and no address to pick up
        // from.
        if (d.state != dialog_phase::early || has_pickup_permission(d.user, watcher)) continue;
        d.state = dialog_phase::confirmed;
        d.local.target = str();
        d.remote.target = str();
        // Hiding the first and third dialogs gives binary 101, that is 5. The bound is needed
        // because shifting a 64-bit value by 64 or more is undefined.
        if (i < 64) hidden |= uint64_t{1} << i;
    }
    str body = texts ? texts->document(list, entity, hidden) : format_dialog_info(list, entity);
    send_mwi_notify(account, row, str("dialog"), str("application/dialog-info+xml"), body);
}

// The first early dialog in list order wins; a list without one, or with fewer than two dialogs,
// stays as it is.
void reduce_to_ringing_dialog(int32_t row, dialog_list& list) {
    if (list.dialogs.size() < 2) return;
    if (di_registrations().get(row, str("user_agent")).left(4) != "tuvo") return;
    for (const dialog_state& d : list.dialogs) {
        if (d.state != dialog_phase::early) continue;
        // Copied first, because assign overwrites the vector that d refers into.
        dialog_state ringing = d;
        list.dialogs.assign(1, ringing);
        return;
    }
}

str subscription_entity(int32_t row) {
    name_addr to(di_registrations().get(row, str("to")));
    return to.uri().to_string();
}

void notify_dialog_subscription(int32_t account, int32_t row) {
    int32_t domain = account_domain(account);
    dialog_list& stored = stored_dialog_state(domain, account);
    // Emitted before the reduction, so the event carries the list as stored.
    emit_dialog_event(domain, account, stored);
    reduce_to_ringing_dialog(row, stored);
    // The stored list must not take on what is hidden from this one watcher.
    dialog_list copy = stored;
    send_dialog_info(account, row, copy, subscription_entity(row));
}
