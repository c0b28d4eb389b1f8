#include "accounts/domain_creation.h"

#include <utility>

#include "accounts/account_lookup.h"
#include "accounts/permission_groups.h"
#include "channel/domain_list.h"
#include "core/random.h"
#include "db/schema.h"
#include "system/maintenance.h"

namespace {

db_table& domains() { return memory_table(table_id::domains); }

// The star codes of a new domain, in the order they are written.  The
// paging and mix-in codes have no default.
constexpr std::pair<const char*, const char*> default_star_codes[] = {
    {"code_callcell", "*00"},      {"code_c1", "*51"},           {"code_c2", "*52"},
    {"code_c3", "*608"},           {"code_conf", "*53"},         {"code_cm", "*54"},
    {"code_ob", "*55"},            {"code_echo", "*56"},         {"code_roomcleaned", "*57"},
    {"code_play_recs", "*58"},     {"code_connect", "*601"},     {"code_seize", "*602"},
    {"code_unseize", "*603"},      {"code_readvm", "*604"},      {"code_credit", "*61"},
    {"code_wakeup", "*62"},        {"code_trace", "*63"},        {"code_sa", "*59"},
    {"code_agent_login", "*64"},   {"code_agent_logout", "*65"}, {"code_agent_toggle", "*605"},
    {"code_redial", "*66"},        {"code_bcide", "*67"},        {"code_bcidd", "*68"},
    {"code_return", "*69"},        {"code_cfr", "*70"},          {"code_cfae", "*71"},
    {"code_cfad", "*72"},          {"code_cfat", "*607"},        {"code_cfbe", "*73"},
    {"code_cfbd", "*74"},          {"code_cfne", "*75"},         {"code_cfnd", "*76"},
    {"code_transfer", "*77"},      {"code_dnde", "*78"},         {"code_dndd", "*79"},
    {"code_dndt", "*606"},         {"code_cfaa", "*80"},         {"code_barge", "*81"},
    {"code_teach", "*82"},         {"code_listen", "*83"},       {"code_cleanup", "*84"},
    {"code_park", "*85"},          {"code_retrieve", "*86"},     {"code_pickup", "*87"},
    {"code_banoe", "*88"},         {"code_banod", "*89"},        {"code_intercom", "*90"},
    {"code_white", "*91"},         {"code_black", "*92"},        {"code_dnc", "*50"},
    {"code_vme", "*95"},           {"code_vmd", "*96"},          {"code_govm", "*97"},
    {"code_rec", "*98"},           {"code_clrvm", "*99"},        {"record_start", "*93"},
    {"record_end", "*94"},
};
static_assert(std::size(default_star_codes) == 58);

// The other columns of a new domain; the two provisioning secrets are drawn
// fresh for each domain.
void write_domain_defaults(int32_t domain, const str& primary_name) {
    db_table& d = domains();
    d.set(domain, str("prov_user"), str("admin"), db_write::none);
    d.set(domain, str("prov_pass"), str("a:") + random_token16(), db_write::none);
    d.set(domain, str("prov_pin"), str("a:") + random_digits10(), db_write::none);
    d.set(domain, str("cfn_timeout"), str("10"), db_write::none);
    d.set(domain, str("mb_timeout"), str("30"), db_write::none);
    d.set(domain, str("mb_pinsize"), str("4"), db_write::none);
    d.set(domain, str("mb_prefix"), str("8"), db_write::none);
    d.set(domain, str("mb_size"), str("20"), db_write::none);
    d.set(domain, str("name"), primary_name, db_write::none);
    d.set(domain, str("orbits"), str("*"), db_write::notify);
}

void add_domain_alias(int32_t domain, const str& name) {
    db_table& aliases = memory_table(table_id::domain_alias);
    int alias = aliases.new_row(false);
    aliases.set(alias, str("domain"), str(domain, 0), db_write::none);
    aliases.set(alias, str("name"), name, db_write::notify);
}

}  // namespace

bool domain_alias_free_for(int32_t domain, const str& name) {
    int alias = memory_table(table_id::domain_alias).find(str("name"), name);
    return alias == 0 || memory_table(table_id::domain_alias).get(alias, str("domain")).to_int() == domain;
}

void set_default_star_codes(int32_t domain) {
    for (const auto& [column, code] : default_star_codes) domains().set(domain, str(column), str(code), db_write::none);
    domains().write_row(domain, true);
}

str create_domain(const std::vector<str>& names) {
    if (names.empty()) return str("empty");
    std::vector<str> lowered;
    for (const str& name : names) {
        lowered.push_back(name.to_lower());
        if (!valid_domain_name(lowered.back())) return str("name");
    }
    for (const str& name : lowered)
        if (find_domain_exact(name) != 0) return str("exists");
    int32_t domain = domains().new_row(false);
    set_default_star_codes(domain);
    write_domain_defaults(domain, lowered.front());
    for (const str& name : lowered) add_domain_alias(domain, name);
    post_domains();
    if (maintenance_services_to_install().acme_create) maintenance_services_to_install().acme_create(lowered);
    ensure_default_group(domain);
    return str("ok");
}

str rename_domain(int32_t domain, const str& name) {
    const str lowered = name.to_lower();
    if (!valid_domain_name(lowered)) return str("name");
    if (!domain_alias_free_for(domain, lowered)) return str("exists");
    const str primary = domains().get(domain, str("name"));
    if (lowered == primary) return str("ok");
    std::vector<str> names{lowered};
    for (int32_t alias : memory_table(table_id::domain_alias).select(str("domain"), str(domain, 0))) {
        str other = memory_table(table_id::domain_alias).get(alias, str("name"));
        if (!(other == primary) && !(other == lowered)) names.push_back(other);
    }
    return set_domain_names(domain, names) == "ok" ? str("ok") : str("name");
}

str set_domain_names(int32_t domain, const std::vector<str>& names) {
    if (names.empty()) return str("empty");
    // Names for a domain that does not exist would make a row of nothing.
    if (domain <= 0 || !domains().exists(domain)) return str("invalid");
    std::vector<str> lowered;
    for (const str& name : names) {
        lowered.push_back(name.to_lower());
        if (!valid_domain_name(lowered.back()) || !domain_alias_free_for(domain, lowered.back())) return str("invalid");
    }
    memory_table(table_id::domain_alias).delete_where(str("domain"), str(domain, 0));
    for (const str& name : lowered) add_domain_alias(domain, name);
    domains().set(domain, str("name"), lowered.front(), db_write::notify);
    post_domains();
    domain_acme(domain);
    return str("ok");
}
