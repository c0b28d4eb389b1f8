// Stand-in for the star codes of a domain, until they are built: the tests
#include "calls/star_code_stand_ins.h"

#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_user_stand_in.h"
#include "calls/emergency_numbers.h"
#include "db/schema.h"

namespace {
str domain_code(int32_t domain, const char* column) { return memory_table(table_id::domains).get(domain, str(column)); }
}  // namespace

bool starts_with_code(const str& text, const str& code) { return !code.empty() && text.left(code.length()) == code; }

bool is_star_or_emergency_number(int32_t domain, const str& number, int32_t& emergency_index) {
    if (number.at(0) == '*') return true;
    if (starts_with_code(number, domain_code(domain, "code_govm"))) return true;
    // This code and the credit code must equal the whole number, unlike the prefix codes around
    // them: with a wakeup code of 62, the number 620 goes on to the later tests. The check for an
    // empty column keeps a switched-off code from equalling an empty number.
    str wakeup = domain_code(domain, "code_wakeup");
    if (!wakeup.empty() && number == wakeup) return true;
    str credit = domain_code(domain, "code_credit");
    if (!credit.empty() && number == credit) return true;
    for (const char* prefix : {"code_intercom", "code_callcell", "code_ob"})
        if (starts_with_code(number, domain_code(domain, prefix))) return true;
    // The emergency lookup gets the normalized number, while the code tests above compare the
    // number as dialled.
    int32_t index = emergency_number_index(domain, call_normalize_number(domain, number));
    if (index < 0) return false;
    emergency_index = index;
    return true;
}

// The leg and the domain are not used, since no code is told from another here.
bool handle_star_code(int32_t call, int32_t, int32_t user, int32_t, const str& code) {
    set_call_user(call, user, str("starcode"), 0);
    call_start start;
    start.number = code;
    return start_call_application(call, str("starcode"), start);
}
