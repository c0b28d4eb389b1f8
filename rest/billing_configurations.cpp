/*
 * Routes each request by its method to a row of the table and answers in JSON, while keeping the
 * loaded rate plans in step with the rows. A GET lists the rows, reads one or hands the connection
 * to an invoice run; a POST either starts a test run or saves a configuration; a DELETE drops the
 * loaded plan together with the row. The row number is both the configuration's id in the answers
 * and the key of its rate plan.
 */
#include "rest/billing_configurations.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "billing/monthly_invoice.h"
#include "billing/rate_plans.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

db_table& configurations() { return memory_table(table_id::billcfg); }

str configuration_list() {
    std::vector<str> items;
    for (int row = configurations().first(); row > 0; row = configurations().next(row))
        items.push_back(str("{\"id\":%d,\"name\":%j}", format_arg_int(row),
                            format_arg_str(configurations().get(row, str("name")))));
    return str("[%s]", format_arg_str(join(items, ',')));
}

str configuration(int32_t row) {
    // A row that does not exist gives three empty strings, not an error.
    auto cell = [&](const char* column) {
        return format_arg_str(configurations().exists(row) ? configurations().get(row, str(column)) : str());
    };
    return str("{\"name\":%j,\"data\":%j,\"rates\":%j}", cell("name"), cell("data"), cell("rates"));
}

// Returns the row saved, or the number itself when it is zero or below, before anything is set.
// The cells are set with db_write::none and the row is written once at the end, so a request with
// all three members still ends in a single write_row.
int32_t save_configuration(const str& id, const str& body) {
    json_value request(body);
    int32_t row = id.empty() ? configurations().new_row(false) : id.to_int();
    if (row <= 0) return row;
    for (const char* column : {"name", "data", "rates"})
        if (request.has_string(str(column)))
            configurations().set(row, str(column), request.get_string(str(column)), db_write::none);
    // A request without rates leaves the loaded plan as it is, so renaming a configuration does
    // not reload it.
    if (request.has_string(str("rates"))) load_rate_plan(row, request.get_string(str("rates")));
    configurations().write_row(row, false);
    return row;
}

}  // namespace

void rest_system_billing(http_request& c, const str& method, const str& body, const str& query) {
    str id, test, domain;
    get_query_params3(query, str("id"), id, str("test"), test, str("domain"), domain);
    if (method == "GET") {
        if (!domain.empty()) {
            // The billing script answers later; the connection waits for it.
            c.answer_deferred = true;
            return invoice_provider_run(find_domain(domain), test == "true", c.connection_id);
        }
        return rest_answer_json(c, id.empty() ? configuration_list() : configuration(id.to_int()));
    }
    if (method == "POST") {
        if (!test.empty()) {
            invoice_test_run(find_domain(test));
            return rest_answer_json(c, str("true"));
        }
        return rest_answer_json(c, decimal(save_configuration(id, body)));
    }
    if (method == "DELETE") {
        int32_t row = id.to_int();
        remove_rate_plan(row);
        if (row > 0) configurations().delete_row(row);
        return rest_answer_json(c, str("true"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain billing");
    rest_answer_not_found(c);
}
