// Prepaid credit over SOAP (see the header).
#include "interfaces/soap/soap_credit.h"

#include "accounts/account_lookup.h"
#include "billing/money_amount.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"

namespace {

// The cell's credit plus the amount, stored; the new balance's text.
str add_to(db_table& table, int32_t row, const str& amount) {
    // Both texts are converted to money_amount before adding, so no floating-point rounding
    // enters: 1.5 plus 2.25 comes to exactly 3.75. The text returned is the very one stored, so
    // the answer and the table agree.
    str balance = (money_amount::of(table.get(row, str("credit"))) + money_amount::of(amount)).to_str();
    table.set(row, str("credit"), balance, db_write::notify);
    return balance;
}

}  // namespace

// The checks form one chain in which each failure only logs and leaves the prepared answer
// standing. Credit is changed in the last step of a branch, after the domain and any account have
// been resolved.
str soap_api_add_credit(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str extension = soap_take(parameters, "extension");
    str domain_name = soap_take(parameters, "domain");
    str amount = soap_take(parameters, "amount");
    // Starts as the refusal; only the two branches that add credit replace it.
    str answer = soap_ok(false);
    if (domain_name.empty() || amount.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
    } else if (int32_t domain = find_domain(domain_name); domain == 0) {
        soap_log("Wrong domain name (%s)", domain_name);
    } else if (extension.empty()) {
        // Without an extension the amount goes to the domain's own row, not to its accounts.
        answer = soap_ok(true) + str("<CreditBalance>") + add_to(memory_table(table_id::domains), domain, amount) +
                 str("</CreditBalance>");
    } else if (int32_t account = find_account(domain, extension); account == 0) {
        soap_log("User (%s) not found", extension);
    } else {
        answer = soap_ok(true) + str("<CreditBalance>") + add_to(memory_table(table_id::users), account, amount) +
                 str("</CreditBalance>");
    }
    return soap_reply("AddCreditResponse", answer);
}
