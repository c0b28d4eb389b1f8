// Numbers, digits, times and dates as prompt sequences (see the header).
#include "apps/spoken_numbers.h"

#include <climits>

#include "calls/call_account_services.h"
#include "calls/call_lookups.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/split_join.h"

namespace {

// Appends an item, a blank before it unless the sequence is empty.
void sn_add(str& list, const str& item) {
    if (item.empty()) return;
    if (!list.empty()) list += str(" ");
    list += item;
}

str sn_number_file(int32_t n) { return str("$a/bi_%d.wav", format_arg_int(n)); }

bool sn_twelve_hour(const str& language) { return language == "en" || language == "au" || language == "uk"; }

// The chunks of one group of a phone number: fours when the length divides
// by four, threes ending in a four when it leaves one, else threes.
void sn_say_group(str& list, const str& group, const str& language) {
    int len = group.length();
    if (len == 2 && language == "fr" && group.is_integer() && str(group.to_int(), 0) == group) {
        sn_add(list, say_number(group.to_int(), language));
        return;
    }
    for (int pos = 0; pos < len;) {
        int size = 3;
        if (len % 4 == 0) size = 4;
        else if (len % 3 == 1 && pos == len - 4) size = 4;
        if (pos > 0) sn_add(list, str("space5"));
        sn_add(list, say_digits(group.substr(pos, size)));
        pos += size;
    }
}

constexpr const char* sn_months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

bool is_dial_char(int c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+' || c == '-' || c == '.';
}

bool is_dial_string(const str& text) {
    if (text.empty()) return false;
    for (char c : text.view())
        if (!is_dial_char(static_cast<unsigned char>(c))) return false;
    return true;
}

str say_digits(const str& text) { return say_digits(text, str()); }

str say_digits(const str& text, const str& language) {
    str dir = language.empty() ? str("$a") : str("audio_%s", format_arg_str(language));
    str list;
    const str lower = text.to_lower();
    for (char c : lower.view()) {
        const char* name = nullptr;
        switch (c) {
            case '*': name = "star"; break;
            case '#': name = "pound"; break;
            case '+': name = "plus"; break;
            case '-': name = "minus"; break;
            case '.': name = "dot"; break;
            default: break;
        }
        if (name) sn_add(list, str("%s/bi_%s.wav", format_arg_str(dir), format_arg_str(str(name))));
        else if (c >= '0' && c <= '9')
            sn_add(list, str("%s/bi_%d.wav", format_arg_str(dir), format_arg_int(c - '0')));
    }
    return list;
}

str say_number(int32_t n, const str& language) {
    str list;
    if (n == INT32_MIN) {
        // Its negation does not fit: the minus and then the digits.
        sn_add(list, str("$a/bi_minus.wav"));
        sn_add(list, say_digits(str(n, 0).mid(1)));
        return list;
    }
    if (n < 0) {
        sn_add(list, str("$a/bi_minus.wav"));
        sn_add(list, say_number(-n, language));
        return list;
    }
    if (n <= 23) return sn_number_file(n);
    if (n <= 99) {
        int32_t unit = n % 10;
        if (language == "de" || language == "dk") {
            if (unit == 1) list = str("$a/bi_1n.wav $a/mb_and.wav");
            else if (unit > 1) list = sn_number_file(unit) + str(" $a/mb_and.wav");
            sn_add(list, sn_number_file(n - unit));
            return list;
        }
        list = sn_number_file(n - unit);
        if (unit > 0) sn_add(list, sn_number_file(unit));
        return list;
    }
    if (n <= 999) {
        int32_t hundreds = n / 100;
        if (hundreds == 1) list = str("$a/bi_100.wav");
        else list = sn_number_file(hundreds) + str(" $a/bi_100.wav");
        if (n % 100 > 0) sn_add(list, say_number(n % 100, language));
        return list;
    }
    if (n >= 2000 && n <= 2098) {
        list = str("$a/bi_2000.wav");
        if (n > 2000) sn_add(list, say_number(n - 2000, language));
        return list;
    }
    if (n <= 999999) {
        list = say_number(n / 1000, language);
        sn_add(list, str("$a/bi_1000.wav"));
        if (n % 1000 > 0) sn_add(list, say_number(n % 1000, language));
        return list;
    }
    return list;
}

str say_decimal(const str& text, const str& language) {
    str whole = text.field(0, '.');
    str fraction = text.field(1, '.');
    str list = say_number(whole.to_int(), language);
    if (fraction.empty()) return list;
    sn_add(list, say_digits(str(".")));
    sn_add(list, say_number(fraction.to_int(), language));
    return list;
}

str say_phone_number(int32_t call, int32_t domain, const str& number) {
    str language = get_call_language(call);
    str display = call_format_number_display(domain, call_to_global_number(domain, number));
    str list;
    bool first = true;
    // Empty fields between two dashes are groups too.
    for (const str& group : split(display, '-')) {
        if (!first) sn_add(list, str("space5"));
        sn_say_group(list, group, language);
        first = false;
    }
    return list;
}

str press_key_prompt(int32_t index) {
    if (index < 0 || index > 9) return str();
    return str("$a/bi_press_%d.wav", format_arg_int(index));
}

str press_key_prompt_named(const str& key) { return press_key_prompt_named(key, str()); }

str press_key_prompt_named(const str& key, const str& language) {
    str name = key == "#" ? str("pound") : key == "*" ? str("star") : key;
    if (language.empty()) return str("$a/bi_press_%s.wav", format_arg_str(name));
    return str("audio_%s/bi_press_%s.wav", format_arg_str(language), format_arg_str(name));
}

str say_time(const str& time, const str& language) {
    int32_t h = time.field(0, ':').to_int();
    int32_t m = time.field(1, ':').to_int();
    str list;
    if (!sn_twelve_hour(language)) {
        list = say_number(h, language);
        sn_add(list, str("$a/bi_oclock.wav"));
        if (m > 0) sn_add(list, say_number(m, language));
        return list;
    }
    list = say_number(h == 0 ? 12 : h > 12 ? h - 12 : h, language);
    if (m == 0) {
        sn_add(list, str("$a/bi_oclock.wav"));
    } else if (m <= 9) {
        sn_add(list, say_number(0, language));
        sn_add(list, say_number(m, language));
    } else {
        sn_add(list, say_number(m, language));
    }
    sn_add(list, str(h > 11 ? "$a/bi_pm.wav" : "$a/bi_am.wav"));
    return list;
}

str say_time_of_date(const str& date, const str& language) { return say_time(date.field(3, ' '), language); }

str say_date_time(int64_t event_ms, int64_t now_ms, const str& language, const str& zone) {
    auto seconds = [](int64_t ms) { return static_cast<uint32_t>(ms / 1000); };
    str event = format_local_time(seconds(event_ms), zone);
    str now = format_local_time(seconds(now_ms), zone);
    str yesterday = format_local_time(seconds(now_ms) - 86400, zone);
    int32_t month = event.field(1, ' ').to_int();
    str month_item("$a/bi_%s.wav", format_arg_str(str(sn_months[month >= 1 && month <= 12 ? month - 1 : 0])));
    str day_item("$a/bi_%dth.wav", format_arg_int(event.field(2, ' ').to_int()));
    str time = say_time_of_date(event, language);
    auto same = [&](const str& other, int fields) {
        for (int i = 0; i < fields; ++i)
            if (event.field(i, ' ') != other.field(i, ' ')) return false;
        return true;
    };
    str list;
    if (!same(now, 1)) {
        list = month_item;
        sn_add(list, day_item);
        sn_add(list, say_number(event.field(0, ' ').to_int(), language));
        sn_add(list, str("space10"));
    } else if (event.field(1, ' ') == now.field(1, ' ') && event.field(2, ' ') == now.field(2, ' ')) {
        list = str("$a/bi_today.wav");
    } else if (same(yesterday, 3)) {
        list = str("$a/bi_yesterday.wav");
    } else {
        list = month_item;
        sn_add(list, day_item);
        sn_add(list, str("space10"));
    }
    sn_add(list, time);
    return list;
}
