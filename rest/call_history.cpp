// The call history of a user (see the header).
#include "rest/call_history.h"

#include <vector>

#include "accounts/account_names.h"
#include "accounts/address_book_names.h"
#include "apps/address_book_lookup.h"
#include "apps/notices/notice_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "sip/name_addr.h"
#include "web/http_request.h"

namespace {

disk_table& records() { return disk_table_of(table_id::cdre); }

// A party of a record: its number in global form and its display name.
struct party {
    str number;
    str display;
};

// The number goes to global form because the address-book lookup takes it so; history_record_json
// turns it back into the domain's local form for display.
party record_party(int32_t domain, const str& text) {
    name_addr parsed(text);
    return {to_global_number(domain, parsed.uri().get_user()), parsed.display_name()};
}

bool holds(const str& text, const str& part) { return text.view().find(part.view()) != std::string_view::npos; }

// Walks all undeleted records of the account even after the page is full, because total and missed
// cover every match and not just the page sent.
void answer_list(http_request& c, int32_t domain, int32_t account, const str& query) {
    str page_text, size_text, filter;
    get_query_params3(query, str("page"), page_text, str("size"), size_text, str("filter"), filter);
    // Pages count from 1 in the request and from 0 here; a page below 1 becomes the first. Page
    // and size are 64 bits wide so that their product cannot overflow.
    const int64_t page = std::max(page_text.to_int() - 1, 0);
    int64_t size = size_text.to_int();
    if (size < 1) size = 25;
    const int32_t span = missed_call_span(account, domain);
    const uint64_t now = now_ms();
    // An empty dl cell means not deleted; change_record fills it when a request carries a
    // non-empty "deleted".
    const id_set candidates = records().select2(str("u"), str(account, 0), str("dl"), str());
    std::vector<int> oldest_first;
    for (int row : candidates) oldest_first.push_back(row);
    std::vector<str> data;
    int32_t total = 0, missed = 0;
    int64_t k = 0;
    for (auto it = oldest_first.rbegin(); it != oldest_first.rend(); ++it) {
        const int row = *it;
        // The filter searches the From and To cells as stored, not the local numbers or
        // address-book names that the answer shows, so text seen in the list need not match.
        if (!filter.empty() && !holds(records().get(row, str("f")), filter) &&
            !holds(records().get(row, str("t")), filter))
            continue;
        ++total;
        if (records().get(row, str("ct")) == "m" && records().get(row, str("rd")).empty() &&
            history_started_within(row, span, now))
            ++missed;
        // With page=2 and size=25, page is 1 here and the matches with k from 25 to 49 are sent.
        // Since k counts only matches, a filter does not leave gaps in a page.
        if (k >= page * size && static_cast<int64_t>(data.size()) < size)
            data.push_back(history_record_json(domain, account, row));
        ++k;
    }
    rest_answer_json(c, str("{\"total\":%d,\"missed\":%d,\"data\":[%s],\"missedspan\":%d}", format_arg_int(total),
                            format_arg_int(missed), format_arg_str(join(data, ',')), format_arg_int(span)));
}

// Marks of the account's own record; any other id changes nothing.
void change_record(http_request& c, int32_t account, const str& body, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    const int32_t row = id.to_int();
    // The id comes from the request, so the owner of the record is compared first; without this a
    // user could mark the records of another.
    if (records().exists(row) && records().get(row, str("u")).to_int() == account) {
        const json_value request(body);
        const std::pair<const char*, const char*> marks[] = {{"read", "rd"}, {"deleted", "dl"}, {"cmc", "cmc"}};
        // A member that is absent or no string leaves its mark alone, while an empty string clears
        // it: "read" sent as "" makes a missed call count as unread again. The row is written
        // once, after the loop.
        for (const auto& [member, column] : marks)
            if (request.has_string(str(member))) records().set(row, str(column), request.get_string(str(member)), false);
        records().write_row(row);
    }
    rest_answer_json(c, str("true"));
}

}  // namespace

void rest_user_history(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    const int32_t domain = account_domain(account);
    if (method == "GET") return answer_list(c, domain, account, query);
    if (method == "POST") return change_record(c, account, body, query);
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user history");
    rest_answer_not_found(c);
}

// The from and to members carry the stored text unchanged. The names next to them come from the
// address books, or else from the display name inside that text.
str history_record_json(int32_t domain, int32_t account, int32_t row) {
    auto cell = [&](const char* column) { return format_arg_str(records().get(row, str(column))); };
    const party from = record_party(domain, records().get(row, str("f")));
    const party to = record_party(domain, records().get(row, str("t")));
    return str("{\"id\":%d,\"call_id\":%j,\"from\":%j,\"from-number\":%j,\"from-name\":%j,\"to\":%j,\"to-number\":%j,"
               "\"to-name\":%j,\"direction\":%j,\"extension\":%j,\"redirect\":%j,\"idle\":%j,\"start\":%j,"
               "\"connect\":%j,\"end\":%j,\"ipadr\":%j,\"quality_report\":%j,\"call_type\":%j,\"cmc\":%j,\"dtmf\":%j,"
               "\"type\":%j,\"read\":%j,\"codec\":%j,\"ua\":%j,\"referred_by\":%j}",
               format_arg_int(row), cell("i"), cell("f"), format_arg_str(to_local_number(domain, from.number)),
               format_arg_str(adrbook_name_for_number(domain, account, from.number, from.display)), cell("t"),
               format_arg_str(to_local_number(domain, to.number)),
               format_arg_str(adrbook_name_for_number(domain, account, to.number, to.display)), cell("o"), cell("u"),
               cell("r"), cell("idle"), cell("s"), cell("c"), cell("e"), cell("p"), cell("vq"), cell("ct"),
               cell("cmc"), cell("dtmf"), cell("y"), cell("rd"), cell("xc"), cell("ua"), cell("rb"));
}

str adrbook_name_for_number(int32_t domain, int32_t account, const str& number, const str& fallback) {
    const int32_t entry = number.empty() ? 0 : find_address_book_entry(domain, account, number);
    return entry != 0 ? address_book_display_name(entry) : fallback;
}

// Both arguments are ignored, so the same window holds for every account and domain.
int32_t missed_call_span(int32_t, int32_t) { return missed_calls_window; }

bool history_started_within(int32_t row, int32_t span_s, uint64_t now) {
    const uint64_t start = parse_seconds_ms(records().get(row, str("s")));
    // The first test keeps the unsigned subtraction from wrapping when the start lies in the
    // future. The span is widened before it is multiplied, since in 32 bits the product would
    // overflow above 2147483 seconds, about 24 days. The limit itself is excluded: with a span of
    // 3600, an age of 3599999 ms counts and 3600000 ms does not.
    return start <= now && now - start < static_cast<uint64_t>(span_s) * 1000;
}
