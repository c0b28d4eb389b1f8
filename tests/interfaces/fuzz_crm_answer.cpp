// Fuzz target for the readers of a CRM service's answers: the partner
// style's SOAP login answer, its phone field and contact answers, and the
// rest-data style's contact answer.  Beyond not crashing: the phone field
// list stays within nine names that each end in "=", and a server URL is
// "https://" and a host without '/', '?', '@' or quote.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "interfaces/connectors/crm_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    str body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    crm_partner_login login = crm_read_partner_login(body);
    if (!login.server_url.empty()) {
        if (!(login.server_url.left(8) == "https://")) abort();
        for (char c : {'/', '?', '@', '\'', '"', '#', ' '})
            if (login.server_url.mid(8).contains_char(c)) abort();
    }
    std::vector<str> fields;
    crm_read_phone_fields(body, fields);
    crm_read_phone_fields(body, fields);
    if (fields.size() > 9) abort();
    for (const str& f : fields)
        if (!(f.right(1) == "=") || f.contains_char('\'') || f.contains_char('&')) abort();
    crm_contact_condition(fields, crm_query_number(body));
    str id, account;
    crm_read_first_contact(body, id, account);
    crm_read_rest_contact(body, str("+12125550100"));
    return 0;
}
