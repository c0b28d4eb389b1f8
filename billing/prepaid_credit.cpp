/*
 * Checks and debits money amounts kept as text in the credit cells of the user and domain tables,
 * and builds two texts from amounts. The check and the debit each look at the account's own cell
 * first and then at the domain's; they have to keep choosing the same cell. A successful check
 * reserves nothing, so the debit that follows reads the cell again.
 */
#include "billing/prepaid_credit.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/spoken_numbers.h"
#include "billing/billing_script.h"
#include "calls/call_lookups.h"
#include "core/escape.h"
#include "core/format.h"
#include "db/schema.h"

namespace {

const str credit_column("credit");

}  // namespace

bool has_credit(int32_t account, const money_amount& amount) {
    str credit = memory_table(table_id::users).get(account, credit_column);
    if (credit.empty()) credit = memory_table(table_id::domains).get(account_domain(account), credit_column);
    // Empty and "0" differ: an empty credit passes for any amount, while "0" covers only amounts
    // up to zero.
    return credit.empty() || money_amount::of(credit) >= amount;
}

void charge_credit(int32_t account, const money_amount& amount) {
    db_table& users = memory_table(table_id::users);
    str own = users.get(account, credit_column);
    // An own credit takes the whole debit, even past zero: 1.00 less 1.50 leaves minus 0.50, and
    // the domain's credit is not touched.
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
    // The comparison is strict, so with a threshold of 10 a balance of exactly 10 asks for
    // nothing. It is made on each debit, so the script is asked again for as long as the balance
    // stays below.
    if (recharge.empty() || !(left < money_amount::of(recharge))) return;
    // The debit is stored before the script runs; storing it afterwards would overwrite a credit
    // that the script had raised.
    if (billing_script().bill) billing_script().bill(0, domain, str("refill"), str());
}

str aoc_d_body(const str& amount, const str& currency) {
    return str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "<aoc><aoc-d><charging-info>subtotal</charging-info><recorded-charges><recorded-currency-units>"
               "<currency-id>%s</currency-id><currency-amount>%s</currency-amount></recorded-currency-units>"
               "</recorded-charges><billing-id>normal-charging</billing-id></aoc-d></aoc>",
               format_arg_str(xml_escape(currency)), format_arg_str(xml_escape(amount)));
}

str low_credit_prompts(int32_t call, int32_t card, const str& login) {
    str threshold = memory_table(table_id::callingcards).get(card, str("balthres"));
    if (threshold.empty()) return str();
    int32_t domain = memory_table(table_id::cobjs).get(call, str("domain")).to_int();
    int32_t account = find_account(domain, login);
    money_amount credit = money_amount::of(memory_table(table_id::users).get(account, str("credit")));
    // Account 0 means that the login was not found. The credit is the account's own cell alone,
    // without the domain's as a fallback.
    if (account == 0 || !(credit < money_amount::of(threshold))) return str();
    return str("$a/ex_your_credit.wav %s space10",
               format_arg_str(say_decimal(credit.to_str(), get_call_language(call))));
}
