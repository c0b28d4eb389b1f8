#include "billing/prepaid_credit.h"

#include "accounts/account_names.h"
#include "billing/billing_script.h"
#include "core/escape.h"
#include "core/format.h"
#include "db/schema.h"

namespace {

const str credit_column("credit");

}  // namespace

bool has_credit(int32_t account, const money_amount& amount) {
    str credit = memory_table(table_id::users).get(account, credit_column);
    if (credit.empty()) credit = memory_table(table_id::domains).get(account_domain(account), credit_column);
    return credit.empty() || money_amount::of(credit) >= amount;
}

void charge_credit(int32_t account, const money_amount& amount) {
    db_table& users = memory_table(table_id::users);
    str own = users.get(account, credit_column);
    if (!own.empty()) {
        users.set(account, credit_column, (money_amount::of(own) - amount).to_str(), db_write::notify);
        return;
    }
    int32_t domain = account_domain(account);
    db_table& domains = memory_table(table_id::domains);
    str shared = domains.get(domain, credit_column);
    if (shared.empty()) return;
    money_amount left = money_amount::of(shared) - amount;
    domains.set(domain, credit_column, left.to_str(), db_write::notify);
    str recharge = domains.get(domain, str("recharge"));
    if (recharge.empty() || !(left < money_amount::of(recharge))) return;
    if (billing_script().bill) billing_script().bill(0, domain, str("refill"), str());
}

str aoc_d_body(const str& amount, const str& currency) {
    return str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "<aoc><aoc-d><charging-info>subtotal</charging-info><recorded-charges><recorded-currency-units>"
               "<currency-id>%s</currency-id><currency-amount>%s</currency-amount></recorded-currency-units>"
               "</recorded-charges><billing-id>normal-charging</billing-id></aoc-d></aoc>",
               format_arg_str(xml_escape(currency)), format_arg_str(xml_escape(amount)));
}
