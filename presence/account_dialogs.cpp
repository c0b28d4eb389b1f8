// The kind builders of account dialogs (see the header).
#include "presence/account_dialogs.h"

#include <algorithm>
#include <map>
#include <set>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"

using namespace presence;

namespace {

// Builders reach live calls through these four accessors, by row number. A row can vanish while
// another row still names it, which is why leg numbers are tested with `exists` before their
// columns are read in `cobj_dialog` and `co_line_dialogs`.
db_table& ad_cobjs() { return memory_table(table_id::cobjs); }
db_table& ad_legs() { return memory_table(table_id::legs); }
db_table& ad_users() { return memory_table(table_id::users); }
db_table& ad_domains() { return memory_table(table_id::domains); }

// The call object's cell in place (db_table::cell): no copy for a read.
const str& cobj_column(int32_t cobj, const char* column) { return ad_cobjs().cell(cobj, str(column)); }

// From (or To) of a call object as one side: display, URI and, unless the
// side is built without tags, the tag.  A call's From and To are read again
// at every recalculation of every account the call touches, so the parsed
// sides are kept by their text, a bounded number (the memo starts afresh
// when full).
dialog_participant party(const str& text, bool with_tag) {
    // An empty text returns early, so it never takes a place in the memo.
    if (text.empty()) return dialog_participant();
    constexpr size_t memo_limit = 512;
    static no_destroy<std::map<str, dialog_participant>> memo;
    auto found = memo.value.find(text);
    if (found == memo.value.end()) {
        // Clearing happens only on a miss, before the insert, so `found` is set afresh afterwards
        // and never points into the emptied map. With 512 texts stored, the next new one leaves
        // the memo holding just itself.
        if (memo.value.size() >= memo_limit) memo.value.clear();
        name_addr address(text);
        dialog_participant p;
        p.display = address.display_name();
        p.identity = address.uri().to_string();
        p.tag = address.tag();
        found = memo.value.emplace(text, std::move(p)).first;
    }
    // The memo keeps the tag in each entry and strips it on this copy, so callers with and without
    // tags share one entry. Stripping it in the entry itself would lose the tag for later callers.
    dialog_participant p = found->second;
    if (!with_tag) p.tag = str();
    return p;
}

// Tag and target stay empty: this side stands for the account itself, not for one end of a call.
dialog_participant own_identity(int32_t account) {
    dialog_participant p;
    p.display = account_display_name(account);
    p.identity = account_sip_uri(account);
    return p;
}

// The URI of the name-addr with its user part replaced by code + name.
str pickup_target(const str& address_text, const str& code, const str& name) {
    name_addr address(address_text);
    sip_uri uri = address.uri();
    uri.set_user(str("%s%s", format_arg_str(code), format_arg_str(name)));
    return uri.to_string();
}

// The call object's dialog: its id and the Call-ID of its primary leg.
dialog_state cobj_dialog(int32_t cobj) {
    dialog_state d;
    d.id = str(cobj, 0);
    int32_t leg = cobj_column(cobj, "leg").to_int();
    // A call object may have no leg yet (0) or one that is already gone; the Call-ID then stays
    // empty, which `ivr_node_dialogs` takes as a reason to skip the call.
    if (leg != 0 && ad_legs().exists(leg)) d.cid = ad_legs().get(leg, str("cid"));
    return d;
}

// From as remote, To as local.
void from_to(dialog_state& d, int32_t cobj) {
    // Both sides are assigned whole, which also resets their targets. Builders therefore call this
    // first and set `remote.target` afterwards; the other order would lose the target.
    d.remote = party(cobj_column(cobj, "from"), true);
    d.local = party(cobj_column(cobj, "to"), true);
}

// Selects the call objects whose "iu" is the account and whose "nolog" is empty, so a call marked
// "nolog" does not show in the builders that use this.
id_set logged_cobjs(int32_t account) {
    return ad_cobjs().select2(str("iu"), str(account, 0), str("nolog"), str());
}

// Unlike `logged_cobjs`, this ignores "nolog". It returns 0 when the account has no call object,
// and callers test for that.
int32_t lowest_cobj(int32_t account) {
    id_set all = ad_cobjs().select(str("iu"), str(account, 0));
    return all.empty() ? 0 : *all.begin();
}

// Reads any text column of the domain's row, not only codes: `pickup_group_dialogs` also fetches
// the default member list through it.
str domain_code(int32_t domain, const char* column) { return ad_domains().get(domain, str(column)); }

// Ringing calls go to the front and carry a pickup target; the others follow without one. With
// calls 3 ringing, 5 connected and 7 ringing, taken in that order, the list ends as 7, 3, 5.
void agent_group_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    list.clear();
    str code = domain_code(domain, "code_pickup");
    for (int32_t cobj : logged_cobjs(account)) {
        dialog_state d = cobj_dialog(cobj);
        from_to(d, cobj);
        d.user = account;
        d.dir = str("recipient");
        if (cobj_column(cobj, "is") == "ringing") {
            d.state = dialog_phase::early;
            d.remote.target = pickup_target(cobj_column(cobj, "to"), code, account_name(account));
            list.prepend(std::move(d));
        } else {
            d.state = dialog_phase::confirmed;
            list.append(std::move(d));
        }
    }
}

void hunt_group_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    list.clear();
    std::vector<std::pair<int64_t, int32_t>> order;
    for (int32_t cobj : logged_cobjs(account)) {
        str start = cobj_column(cobj, "ss");
        // Turns a "seconds.fraction" text into milliseconds, using the first three digits of the
        // fraction: "12.345678" gives 12345.
        int64_t ms = start.field(0, '.').to_int64() * 1000 + start.field(1, '.').left(3).to_int();
        order.emplace_back(ms, cobj);
    }
    // The pairs compare by start time and then by call object number, so calls that started in the
    // same millisecond still have a fixed order.
    std::stable_sort(order.begin(), order.end());
    str code = domain_code(domain, "code_pickup");
    for (const auto& [ms, cobj] : order) {
        dialog_state d = cobj_dialog(cobj);
        from_to(d, cobj);
        str is = cobj_column(cobj, "is");
        // These four values count as still ringing; any other value, an empty one included, shows
        // as confirmed. The pickup target below is set in both cases.
        bool ringing = is == "stage0" || is == "stage1" || is == "stage2" || is == "hold";
        d.state = ringing ? dialog_phase::early : dialog_phase::confirmed;
        d.user = account;
        d.dir = str("recipient");
        d.remote.target = pickup_target(cobj_column(cobj, "to"), code, account_name(account));
        list.append(std::move(d));
    }
}

// Every logged call shows as early whatever its state, and its pickup target is built from the
// From address, where the agent and hunt group builders use To.
void attendant_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    list.clear();
    str code = domain_code(domain, "code_pickup");
    for (int32_t cobj : logged_cobjs(account)) {
        dialog_state d = cobj_dialog(cobj);
        from_to(d, cobj);
        d.state = dialog_phase::early;
        d.user = account;
        d.dir = str("recipient");
        d.remote.target = pickup_target(cobj_column(cobj, "from"), code, account_name(account));
        list.append(std::move(d));
    }
}

// Shows at most one call, the lowest numbered, even when more are present. Its target uses the
// domain's "code_retrieve" instead of the pickup code.
void park_orbit_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    list.clear();
    int32_t cobj = lowest_cobj(account);
    if (cobj == 0) return;
    dialog_state d = cobj_dialog(cobj);
    from_to(d, cobj);
    d.state = dialog_phase::early;
    d.user = account;
    d.dir = str("recipient");
    d.remote.target = pickup_target(cobj_column(cobj, "to"), domain_code(domain, "code_retrieve"), account_name(account));
    list.append(std::move(d));
}

void ivr_node_dialogs(int32_t, int32_t account, dialog_list& list) {
    list.clear();
    for (int32_t cobj : logged_cobjs(account)) {
        dialog_state d = cobj_dialog(cobj);
        // A Call-ID is only filled in from an existing leg, so passing this test also means that
        // the leg read below is a real row.
        if (d.cid.empty()) continue;
        d.remote = party(cobj_column(cobj, "from"), false);
        d.local = party(cobj_column(cobj, "to"), false);
        d.state = cobj_column(cobj, "state") == "connected" ? dialog_phase::confirmed : dialog_phase::early;
        d.user = account;
        int32_t leg = cobj_column(cobj, "leg").to_int();
        // The direction is taken the opposite way from `extension_dialogs`: here an inbound leg
        // makes the account the recipient.
        d.dir = str(ad_legs().get(leg, str("inbound")) == "true" ? "recipient" : "initiator");
        list.append(std::move(d));
    }
}

// A confirmed dialog with the account's own identity on both sides.
dialog_state own_dialog(const str& id, int32_t account) {
    dialog_state d;
    d.id = id;
    d.local = d.remote = own_identity(account);
    d.state = dialog_phase::confirmed;
    return d;
}

// The lowest call object of the account, as one dialog of its own identity.
void paging_dialogs(int32_t, int32_t account, dialog_list& list) {
    list.clear();
    int32_t cobj = lowest_cobj(account);
    if (cobj != 0) list.append(own_dialog(str(cobj, 0), account));
}

// The "type" setting decides the shape. A "scheduled" or "call" conference shows at most one
// dialog with its own identity on both sides; any other type shows one confirmed dialog per logged
// call, with the caller as remote.
void conference_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    list.clear();
    str type = get_account_setting(account, str("type"));
    if (type != "scheduled" && type != "call") {
        for (int32_t cobj : logged_cobjs(account)) {
            dialog_state d;
            d.id = str(cobj, 0);
            d.local = own_identity(account);
            dialog_participant from = party(cobj_column(cobj, "from"), false);
            d.remote.display = from.display;
            d.remote.identity = from.identity;
            d.state = dialog_phase::confirmed;
            list.append(std::move(d));
        }
        return;
    }
    paging_dialogs(domain, account, list);
}

// A flag has no call behind it, so its state is expressed as a dialog: one confirmed entry with
// the fixed id "1" while the flag is "true", an empty list otherwise.
void service_flag_dialogs(int32_t, int32_t account, dialog_list& list) {
    list.clear();
    if (srvflag_state(account) == "true") list.append(own_dialog(str("1"), account));
}

void co_line_dialogs(int32_t, int32_t account, dialog_list& list) {
    list.clear();
    // The account's "id" column is the row number in the colines table, and that row names the leg
    // now using the line.
    int32_t row = ad_users().get(account, str("id")).to_int();
    int32_t leg = memory_table(table_id::colines).get(row, str("leg")).to_int();
    if (leg == 0 || !ad_legs().exists(leg)) return;
    db_table& legs = ad_legs();
    dialog_state d;
    d.id = str(leg, 0);
    d.cid = legs.get(leg, str("cid"));
    str state = legs.get(leg, str("state"));
    d.state = state == "ringback" || state == "alerting" ? dialog_phase::early : dialog_phase::confirmed;
    d.user = account;
    d.dir = str(legs.get(leg, str("inbound")) == "false" ? "recipient" : "initiator");
    // The sides are reversed compared with `from_to`: From is local and To is remote.
    d.local = party(legs.get(leg, str("from")), true);
    d.remote = party(legs.get(leg, str("to")), true);
    list.append(std::move(d));
}

// Who may pick up a call that rings out to the extension: the extension
// itself, when the application that rings it lets its calls blink there.
bool group_blinks(int32_t cobj) {
    return get_account_setting(cobj_column(cobj, "iu").to_int(), str("ext_blink")) == "true";
}

// An empty result means the call can't be picked up. Hunt calls qualify until connected and acd
// calls only while ringing, both only if the group's "ext_blink" is "true"; attendant calls
// qualify until connected without that setting.
str extension_pickup_name(int32_t account, int32_t cobj) {
    str type = cobj_column(cobj, "type");
    str is = cobj_column(cobj, "is");
    bool pickable = (type == "hunt" && group_blinks(cobj) && is != "connected") ||
                    (type == "acd" && group_blinks(cobj) && is == "ringing") ||
                    (type == "attendant" && is != "connected");
    return pickable ? account_name(account) : str();
}

// Walks the extension's legs and keeps one dialog per call object. Pickable calls go to the front,
// while a call the extension is placing and its other live calls are appended in leg order.
void extension_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    list.clear();
    // Do not disturb shows as a confirmed dialog without a call. Its id "dnd" can't clash with the
    // numeric ids of real calls.
    if (extension_in_dnd(account, 0)) {
        dialog_state dnd;
        dnd.id = str("dnd");
        dnd.state = dialog_phase::confirmed;
        dnd.remote.display = str("Do Not Disturb");
        list.append(std::move(dnd));
    }
    db_table& legs = ad_legs();
    // Read for every leg of every recalculation: the names are made once and
    // the cells read in place.
    static const str ext_column("ext"), ref_column("ref"), state_column("state"), inbound_column("inbound"),
        cid_column("cid"), prevstate_column("prevstate");
    // A call object with several legs of the extension shows once, as its
    // last leg; the set spares the search for the common single leg.
    std::set<int32_t> shown;
    for (int32_t leg : legs.select(ext_column, str(account, 0))) {
        int32_t cobj = legs.cell(leg, ref_column).to_int();
        if (cobj_column(cobj, "type") == "caller") continue;
        const str& state = legs.cell(leg, state_column);
        // Dead legs must be dropped before the call is entered in `shown`; otherwise a terminated
        // leg would erase the dialog of a live leg of the same call.
        if (state.empty() || state == "terminated") continue;
        str id(cobj, 0);
        // A failed insert means an earlier leg already produced a dialog, which may sit at either
        // end of the list, so it is searched by id. If legs 10 and 12 belong to call 4, the entry
        // from leg 10 is erased and leg 12 supplies the new one.
        if (!shown.insert(cobj).second) {
            auto same =
                std::find_if(list.dialogs.begin(), list.dialogs.end(), [&](const dialog_state& d) { return d.id == id; });
            if (same != list.dialogs.end()) list.dialogs.erase(same);
        }
        bool inbound = legs.cell(leg, inbound_column) == "true";
        str pickup_name = inbound ? str() : extension_pickup_name(account, cobj);
        dialog_state d;
        d.id = id;
        d.cid = legs.cell(leg, cid_column);
        d.dir = str(inbound ? "initiator" : "recipient");
        from_to(d, cobj);
        // Tested before the leg's own state, so a pickable call shows as early in any case. The
        // inbound ringback branch below leaves the target empty, which `pickup_group_dialogs`
        // relies on to tell the two apart.
        if (!pickup_name.empty()) {
            d.remote.target = pickup_target(cobj_column(cobj, "from"), domain_code(domain, "code_pickup"), pickup_name);
            d.state = dialog_phase::early;
            d.user = account;
            list.prepend(std::move(d));
        } else if (inbound && state == "ringback") {
            d.state = dialog_phase::early;
            d.user = account;
            list.append(std::move(d));
        } else {
            d.state = dialog_phase::confirmed;
            // A held leg is confirmed but not rendering; `resume` marks one whose previous state
            // was "holding".
            d.rendering = state != "holding";
            d.resume = legs.cell(leg, prevstate_column) == "holding";
            list.append(std::move(d));
        }
    }
}

using kind_builder = void (*)(int32_t domain, int32_t account, dialog_list& list);
struct kind_entry {
    const char* kind;
    kind_builder build;
};
// Keyed by the "type" column of the users table. A new kind needs a row here and a builder that
// clears the list first, as the present ones do, because the caller may pass a filled list.
constexpr kind_entry kind_builders[] = {
    {"acds", agent_group_dialogs},     {"hunts", hunt_group_dialogs},     {"extensions", extension_dialogs},
    {"srvflags", service_flag_dialogs}, {"colines", co_line_dialogs},      {"orbits", park_orbit_dialogs},
    {"attendants", attendant_dialogs},  {"conferences", conference_dialogs}, {"hoots", paging_dialogs},
    {"ivrnodes", ivr_node_dialogs},
};

}  // namespace

// An account whose kind has no entry leaves the list untouched, not cleared.
void build_account_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    str kind = ad_users().get(account, str("type"));
    for (const kind_entry& entry : kind_builders) {
        if (kind != entry.kind) continue;
        entry.build(domain, account, list);
        return;
    }
}

// Calculates only on first use; an entry already stored is returned as it stands, without a look
// at the current calls.
dialog_list& stored_dialog_state(int32_t domain, int32_t account) {
    auto found = dialog_states().find(account);
    if (found != dialog_states().end()) return found->second;
    log_domain_message(log_category::app, 7, domain, "Calculate dialog state for user %s",
                       format_arg_str(account_name(account)));
    dialog_list& entry = dialog_states()[account];
    entry.bump_version();
    build_account_dialogs(domain, account, entry);
    return entry;
}

void pickup_group_dialogs(int32_t domain, int32_t account, dialog_list& list) {
    list.clear();
    str members = get_account_setting(account, str("pickups"));
    // The account's own member list replaces the domain's default list; the two are never
    // combined. With both empty the result is an empty list.
    if (members.empty()) members = domain_code(domain, "pickups");
    if (members.empty()) return;
    std::map<str, dialog_state> by_id;
    for (const str& name : split(members, ' ')) {
        if (name.empty()) continue;
        int32_t member = find_account(domain, name);
        // Names that match no account, and members that are not extensions, are passed over
        // without ending the loop.
        if (member == 0 || ad_users().get(member, str("type")) != "extensions") continue;
        for (const dialog_state& d : stored_dialog_state(domain, member).dialogs) {
            // The same call can ring at several members, so dialogs are merged by id. An early one
            // replaces whatever is stored, and a confirmed one replaces only an entry that is not
            // early. If 40 has call 7 confirmed, 41 early and 42 confirmed, the entry from 41
            // remains. The "dnd" entries of several members merge into one too.
            auto [place, fresh] = by_id.try_emplace(d.id, d);
            if (fresh) continue;
            if (d.state == dialog_phase::early ||
                (d.state == dialog_phase::confirmed && place->second.state != dialog_phase::early))
                place->second = d;
        }
    }
    str code = domain_code(domain, "code_pickup");
    for (auto& [id, d] : by_id) {
        // A member's own outgoing call rings with no target: it is no call to
        // pick up, so it keeps its empty target.
        if (d.state == dialog_phase::early && !d.remote.target.empty()) {
            sip_uri uri(d.remote.target);
            uri.set_user(code);
            d.remote.target = uri.to_string();
        }
        list.append(std::move(d));
    }
}
