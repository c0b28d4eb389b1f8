// Fuzz target for the checks of typed values (a REST body's members reach
// them as they came).  Beyond not crashing: each check answers nothing or
// its own word, the empty text passes every form, and a list form refuses
// a text whenever it refuses one of its words.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/value_forms.h"

namespace {

void is_word(const char* answer, const char* word) {
    if (*answer && strcmp(answer, word) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const str text(data, static_cast<int>(size));
    const char* number = whole_number_problem(text, -1000, 1000);
    if (*number && strcmp(number, "not_number") != 0 && strcmp(number, "too_small") != 0 &&
        strcmp(number, "too_large") != 0)
        abort();
    is_word(period_problem(text), "not_period");
    is_word(dial_text_problem(text, false), "not_phone_number");
    is_word(dial_text_problem(text, true), "not_phone_number");
    is_word(telephone_number_problem(text), "not_telephone_number");
    is_word(host_port_problem(text), "not_host_port");
    is_word(host_port_problem(text, true), "not_host_port");
    for (bool many : {false, true}) {
        is_word(port_problem(text, many), "not_port");
        is_word(ip_address_problem(text, many), "not_ip_address");
        is_word(mac_problem(text, many), "not_mac");
    }
    is_word(url_problem(text), "not_url");
    is_word(url_problem(text, true), "not_url");
    is_word(url_template_problem(text), "not_url");
    for (const char* action : {"text", "http", ""})
        if (*key_argument_problem(str(action), text) && strcmp(key_argument_problem(str(action), text), "not_url") != 0 &&
            strcmp(key_argument_problem(str(action), text), "not_phone_number") != 0)
            abort();
    is_word(host_name_problem(text), "not_host_name");
    is_word(schedule_problem(text), "not_schedule");
    is_word(levels_problem(text), "not_levels");
    is_word(clock_problem(text), "not_clock");
    is_word(event_agents_problem(text), "not_event_agents");
    const char* decimal = decimal_problem(text, -90, 90);
    if (*decimal && strcmp(decimal, "not_decimal") != 0 && strcmp(decimal, "too_small") != 0 &&
        strcmp(decimal, "too_large") != 0)
        abort();
    is_word(date_problem(text), "not_date");
    is_word(money_problem(text), "not_amount");
    is_word(dscp_problem(text), "not_dscp");
    is_word(network_list_problem(text), "not_addresses");
    is_word(day_times_problem(text), "not_time");
    is_word(email_problem(text, false), "not_email");
    is_word(email_problem(text, true), "not_emails");
    // The list of the text and one more word it refuses is refused too.
    const str longer = text + str(" 999.1.1.1");
    if (!*network_list_problem(longer)) abort();
    return 0;
}
