// The owning domain of a row: one rule per table, chosen by the table's
// exact name.
#include "db/row_domain.h"

#include "db/schema.h"

namespace {

db_account_services services;

// How a table reaches its domain.
enum class domain_rule : uint8_t {
    none,          // the whole system: 0
    own,           // the row's own column
    account,       // account_domain of the account in the column
    group,         // the domain of the groups row in the column
    typed,         // the users row of this type backed by the row
    dial_plan,     // the domain of the dial_plan row in the column
    chat_session,  // the d column of the chist row in the column
};

struct domain_rule_row {
    table_id table;
    domain_rule rule;
    const char* column;
};

using T = table_id;
using R = domain_rule;
constexpr domain_rule_row rules[] = {
    {T::domains, R::none, nullptr},
    {T::domain_alias, R::none, nullptr},
    {T::users, R::own, "domain"},
    {T::user_alias, R::own, "domain"},
    {T::groups, R::own, "domain"},
    {T::admins, R::own, "domain"},
    {T::macs, R::own, "domain"},
    {T::btmpl, R::own, "domain"},
    {T::wipers, R::own, "domain"},
    {T::registrations, R::own, "domain"},
    {T::fcmregs, R::own, "domain"},
    {T::dial_plan, R::own, "domain"},
    {T::syncedcontacts, R::own, "domain"},
    {T::adrbook, R::own, "domain"},
    {T::trunks, R::own, "domain"},
    {T::mohs, R::own, "domain"},
    {T::audiofiles, R::own, "domain"},
    {T::pnp_parms, R::own, "domain"},
    {T::webpages, R::own, "domain"},
    {T::locations, R::own, "domain"},
    {T::images, R::own, "domain"},
    {T::billdata, R::own, "domain"},
    {T::emails, R::own, "domain"},
    {T::weblogin, R::own, "domain"},
    {T::chist, R::own, "d"},
    {T::cdrt, R::own, "d"},
    {T::cdr, R::own, "d"},
    {T::cdre, R::own, "d"},
    {T::cdri, R::own, "d"},
    {T::recs, R::own, "d"},
    {T::billcdr, R::own, "d"},
    {T::apptokens, R::account, "user"},
    {T::schedules, R::account, "id"},
    {T::messages, R::account, "user"},
    {T::extlog, R::account, "u"},
    {T::login, R::account, "e"},
    {T::outbounds, R::account, "user"},
    {T::gstatm, R::account, "group"},
    {T::astatm, R::account, "group"},
    {T::gstatw, R::account, "group"},
    {T::astatw, R::account, "group"},
    {T::gstatd, R::account, "group"},
    {T::astatd, R::account, "group"},
    {T::gstath, R::account, "group"},
    {T::astath, R::account, "group"},
    {T::group_members, R::group, "ref"},
    {T::group_access, R::group, "ref"},
    {T::group_permissions, R::group, "ref"},
    {T::extensions, R::typed, nullptr},
    {T::attendants, R::typed, nullptr},
    {T::callingcards, R::typed, nullptr},
    {T::hunts, R::typed, nullptr},
    {T::hoots, R::typed, nullptr},
    {T::srvflags, R::typed, nullptr},
    {T::ivrnodes, R::typed, nullptr},
    {T::alerts, R::typed, nullptr},
    {T::acds, R::typed, nullptr},
    {T::conferences, R::typed, nullptr},
    {T::orbits, R::typed, nullptr},
    {T::colines, R::typed, nullptr},
    {T::dial_plan_entry, R::dial_plan, "id"},
    {T::chat, R::chat_session, "r"},
    {T::accesslist, R::none, nullptr},
    {T::certificates, R::none, nullptr},
    {T::billcfg, R::none, nullptr},
};

// A cell of either kind of table.
str cell(table_id table, int32_t id, const str& column) {
    if (is_disk(table_declaration(table))) return disk_table_of(table).get(id, column);
    return memory_table(table).get(id, column);
}

}  // namespace

db_account_services& db_account_services_to_install() { return services; }
const db_account_services& db_accounts() { return services; }

int32_t row_domain(const str& table, int32_t id) {
    for (const domain_rule_row& r : rules) {
        if (!(table_name(r.table) == table)) continue;
        switch (r.rule) {
            case R::none:
                return 0;
            case R::own:
                return cell(r.table, id, str(r.column)).to_int();
            case R::account: {
                int32_t account = cell(r.table, id, str(r.column)).to_int();
                return services.account_domain ? services.account_domain(account) : 0;
            }
            case R::group:
                return cell(T::groups, cell(r.table, id, str(r.column)).to_int(), str("domain")).to_int();
            case R::typed:
                return services.typed_row_domain ? services.typed_row_domain(id, table) : 0;
            case R::dial_plan:
                return cell(T::dial_plan, cell(r.table, id, str(r.column)).to_int(), str("domain")).to_int();
            case R::chat_session:
                return cell(T::chist, cell(r.table, id, str(r.column)).to_int(), str("d")).to_int();
        }
        return 0;
    }
    return 0;  // autocallback, regidx, cells, cobjs, legs and unknown names
}
