/*
 * Judges whether a text typed as a setting has the form its kind of value needs. The public
 * functions trim the text or split it into words, pass the pieces to small yes-or-no tests on
 * string views, and turn a failure into a fixed word such as "not_port"; an empty string means no
 * problem. A blank text is accepted by them all, so whether a value is required has to be decided
 * by the caller. The tests build on each other: a URL check ends in the host and port check, which
 * ends in the IPv4, IPv6 and name checks. Nothing is kept between calls.
 */
#include "core/value_forms.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

using view = std::string_view;

// Compared by hand rather than with isspace, so the locale plays no part and a negative char is
// well defined.
bool vf_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool vf_digit(char c) { return c >= '0' && c <= '9'; }
bool vf_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The result points into the caller's characters and must not outlive them; the same holds for the
// words that words_of returns.
view trimmed(view text) {
    while (!text.empty() && vf_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && vf_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The blank-separated words of the text.
std::vector<view> words_of(view text) {
    std::vector<view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && vf_blank(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !vf_blank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool all_digits(view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!vf_digit(c)) return false;
    return true;
}

// The value of a run of digits, saturated at the largest int64_t.
int64_t digits_value(view digits) {
    int64_t n = 0;
    for (char c : digits) {
        // Tested before the multiplication, so that n * 10 + 9 still fits and the signed
        // arithmetic cannot overflow.
        if (n > (value_unbounded_high - 9) / 10) return value_unbounded_high;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool is_ipv4(view word) {
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        while (i < word.size() && vf_digit(word[i])) ++i;
        view part = word.substr(start, i - start);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') || digits_value(part) > 255)
            return false;
        ++parts;
        if (i == word.size()) return parts == 4;
        // A dot after the fourth part fails here, before a fifth part is read.
        if (word[i] != '.' || parts == 4) return false;
        ++i;
    }
}

bool is_ipv6(view word) {
    if (word.empty() || word.size() > 45 || word.find(':') == view::npos) return false;
    // Besides foreign letters this refuses a zone such as "%eth0" and an embedded zero byte, at
    // which inet_pton would stop and judge only the characters before it.
    for (char c : word)
        if (!(vf_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) return false;
    const std::string text(word);
    unsigned char bytes[16];
    return inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// Counts the length of the current label, from 1 to 63 characters. An empty label fails, so
// "a..b", ".a" and "a." are all refused, the last by the final test because its closing dot has
// reset the count. A name made only of digits and dots passes here; is_host_and_port sorts those
// out.
bool is_host_name(view host) {
    if (host.empty() || host.size() > 253) return false;
    size_t label = 0;
    for (char c : host) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if (vf_letter(c) || vf_digit(c) || c == '-' || c == '_') {
            if (++label > 63) return false;
        } else {
            return false;
        }
    }
    return label > 0;
}

bool is_network(view word) {
    if (word.size() == 9) {
        std::string lower(word);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower == "localhost") return true;
    }
    size_t slash = word.find('/');
    // Without a slash, find gives npos and substr takes the whole word as the address.
    view address = word.substr(0, slash);
    bool v4 = is_ipv4(address);
    if (!v4 && !is_ipv6(address)) return false;
    if (slash == view::npos) return true;
    view prefix = word.substr(slash + 1);
    return all_digits(prefix) && prefix.size() <= 3 && digits_value(prefix) <= (v4 ? 32 : 128);
}

// A time of day as the server's time rules read it.
bool is_day_time(view text) {
    size_t i = 0;
    size_t start = i;
    while (i < text.size() && vf_digit(text[i])) ++i;
    if (i == start || i - start > 2) return false;
    int64_t hour = digits_value(text.substr(start, i - start));
    int64_t minute = 0, second = 0;
    // Minutes and seconds are both optional, but seconds can only follow minutes, as the loop
    // stops at the first part without a colon. For "9:05pm" it reads minute 5, moves i to 4 and
    // stops at the "p", leaving "pm" as the rest.
    for (int64_t* part : {&minute, &second}) {
        if (i >= text.size() || text[i] != ':') break;
        if (i + 3 > text.size() || !vf_digit(text[i + 1]) || !vf_digit(text[i + 2])) return false;
        *part = digits_value(text.substr(i + 1, 2));
        i += 3;
    }
    if (minute > 59 || second > 59) return false;
    while (i < text.size() && vf_blank(text[i])) ++i;
    view rest = text.substr(i);
    // 24:00 is allowed as the end of a day, while 24:01 is not. With a half-day mark the hour must
    // be 1 to 12 instead, so "0am" and "13pm" fail below.
    if (rest.empty()) return hour < 24 || (hour == 24 && minute == 0 && second == 0);
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "PM", "pm" and "P" are
    // read alike.
    char half = static_cast<char>(rest[0] | 0x20);
    if (rest.size() > 2 || (half != 'a' && half != 'p') || (rest.size() == 2 && (rest[1] | 0x20) != 'm')) return false;
    return hour >= 1 && hour <= 12;
}

// Exactly one dash is needed. The two times are not compared, so a range over midnight such as
// "22:00-6:00" passes.
bool is_day_range(view word) {
    size_t dash = word.find('-');
    if (dash == view::npos || word.find('-', dash + 1) != view::npos) return false;
    return is_day_time(word.substr(0, dash)) && is_day_time(word.substr(dash + 1));
}

// Needs exactly one "@" with something before it, and a domain without empty labels. The domain
// may be a single label, so "user@host" passes. Characters that separate or enclose addresses in a
// list are refused on both sides.
bool is_email_address(view word) {
    size_t at = word.find('@');
    if (at == view::npos || at == 0 || word.find('@', at + 1) != view::npos) return false;
    auto plain = [](char c) { return !(vf_blank(c) || c == '<' || c == '>' || c == ',' || c == ';' || c == '/'); };
    for (char c : word.substr(0, at))
        if (!plain(c)) return false;
    view domain = word.substr(at + 1);
    size_t label = 0;
    for (char c : domain) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if (plain(c)) {
            ++label;
        } else {
            return false;
        }
    }
    return label > 0;
}

// The addresses of an e-mail list, false when an entry is none.  The
// system's mail takes its recipients apart at semicolons only, so a blank
// or a comma between two addresses would make one recipient of both.
bool email_addresses(view text, size_t& count) {
    count = 0;
    size_t i = 0;
    // The bound includes text.size(), so a semicolon at the end leads to one more, empty entry,
    // which is skipped. After the last entry i is text.size() + 1 and the loop ends.
    while (i <= text.size()) {
        size_t end = text.find(';', i);
        if (end == view::npos) end = text.size();
        view entry = trimmed(text.substr(i, end - i));
        i = end + 1;
        if (entry.empty()) continue;
        size_t open = entry.find('<');
        // An entry with a display name must end in its only ">" and hold a single "<". In "Name
        // <a@b>" open is 5 and the size 10, so the address is the 3 characters from position 6. An
        // entry that does not fit this shape is tested as a bare address, where the angle brackets
        // make it fail.
        const bool named = entry.back() == '>' && open != view::npos && entry.find('<', open + 1) == view::npos &&
                           entry.find('>') == entry.size() - 1;
        if (!is_email_address(named ? trimmed(entry.substr(open + 1, entry.size() - open - 2)) : entry)) return false;
        ++count;
    }
    return true;
}

bool dial_character(unsigned char c) {
    // Bytes from 0x80 up are accepted, so names with non-ASCII letters in UTF-8 pass. The
    // parameter is unsigned because a plain char may be negative and would miss this test.
    if (c >= 0x80 || vf_letter(static_cast<char>(c)) || vf_digit(static_cast<char>(c))) return true;
    for (char allowed : view("+*#._@:;=-/() "))
        if (c == static_cast<unsigned char>(allowed)) return true;
    return false;
}

bool is_port_number(view digits) {
    return all_digits(digits) && digits.size() <= 5 && digits_value(digits) >= 1 && digits_value(digits) <= 65535;
}

// A host name, an IPv4 address or a bracketed IPv6 address, maybe with ":"
// and a port: the address of a host with its port and a web address's.
bool is_host_and_port(view address) {
    view host = address, port;
    // Kept apart from the port text so that "host:" is told from "host": the first has a port,
    // which is empty and therefore fails.
    bool has_port = false;
    if (!address.empty() && address.front() == '[') {
        const size_t close = address.find(']');
        if (close == view::npos || !is_ipv6(address.substr(1, close - 1))) return false;
        const view after = address.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
        has_port = !after.empty();
        if (has_port) port = after.substr(1);
    } else {
        // The first colon ends the host, so an IPv6 address without brackets never passes: "::1"
        // leaves an empty host.
        const size_t colon = address.find(':');
        host = address.substr(0, colon);
        has_port = colon != view::npos;
        if (has_port) port = address.substr(colon + 1);
        if (!is_ipv4(host) && !is_host_name(host)) return false;
        // A name of digits and dots only is meant as an address.
        bool dotted = true;
        for (char c : host) dotted = dotted && (vf_digit(c) || c == '.');
        if (dotted && !is_ipv4(host)) return false;
    }
    return !has_port || is_port_number(port);
}

// A host with an optional port, its scheme and parameters (host_port_problem).
bool is_host_port(view t) {
    for (char c : t)
        if (vf_blank(c)) return false;
    for (view scheme : {view("sip:"), view("sips:")})
        if (t.size() > scheme.size()) {
            std::string head(t.substr(0, scheme.size()));
            for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (head == scheme) {
                t.remove_prefix(scheme.size());
                break;
            }
        }
    // The parameters after the address: each one not empty.
    const size_t semicolon = t.find(';');
    for (size_t i = semicolon; i != view::npos;) {
        const size_t next = t.find(';', i + 1);
        // A parameter is empty when the next semicolon, or the end of the text, directly follows
        // this one. In "h;a;;b" the semicolon at 2 + 1 = 3 is followed by one at 4, which fails;
        // "h;" fails at the end of the text.
        if ((next == view::npos ? t.size() : next) == i + 1) return false;
        i = next;
    }
    return is_host_and_port(t.substr(0, semicolon));
}

bool vf_hex(char c) { return vf_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A listening entry: a port, or an IP address with its port.
bool is_listen_entry(view word) {
    if (is_port_number(word)) return true;
    if (!word.empty() && word.front() == '[') {
        // Here the port is required, unlike in is_host_and_port: an address alone is refused, a
        // port alone was accepted above.
        const size_t close = word.find("]:");
        return close != view::npos && is_ipv6(word.substr(1, close - 1)) && is_port_number(word.substr(close + 2));
    }
    const size_t colon = word.rfind(':');
    return colon != view::npos && is_ipv4(word.substr(0, colon)) && is_port_number(word.substr(colon + 1));
}

// Colons are skipped wherever they stand and only the hex digits are counted, so "001122aabbcc"
// and "00:11:22:aa:bb:cc" both pass. Other separators, such as dashes, fail.
bool is_mac(view word) {
    size_t digits = 0;
    for (char c : word) {
        if (c == ':') continue;
        if (!vf_hex(c)) return false;
        ++digits;
    }
    return digits == 12;
}

bool is_url(view t) {
    size_t i = 0;
    while (i < t.size() &&
           (vf_letter(t[i]) || (i > 0 && (vf_digit(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.'))))
        ++i;
    // The scheme must start with a letter and be followed directly by "://"; substr is valid even
    // when i has reached the end, and then gives an empty view.
    if (i == 0 || t.substr(i, 3) != "://") return false;
    for (char c : t)
        if (vf_blank(c) || static_cast<unsigned char>(c) < 0x20) return false;
    view rest = t.substr(i + 3);
    view authority = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    if (at != view::npos) authority.remove_prefix(at + 1);
    return is_host_and_port(authority);
}

bool is_date(view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    const view year = t.substr(0, 4), month = t.substr(5, 2), day = t.substr(8, 2);
    if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return false;
    const int64_t y = digits_value(year), m = digits_value(month), d = digits_value(day);
    // The month has to be in range before it serves as an index into days.
    if (m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // For 2024-02-29 the limit is 28 + 1, so it passes; 1900 divides by 100 but not by 400, so its
    // February keeps 28 days.
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

bool is_ip_address_text(std::string_view word) { return is_ipv4(word) || is_ipv6(word); }

namespace {

// `word` when the text (trimmed; with `many` each of its blank-separated
// words) fails `good`; "" for an empty text.
const char* each_word_problem(const str& text, bool many, bool (*good)(view), const char* word) {
    // Without `many` the whole trimmed text is one word, so blanks inside it reach `good`, which
    // has to refuse them itself. With `many` the first failing word decides and the rest are not
    // tested.
    const view t = trimmed(text.view());
    if (t.empty()) return "";
    for (view part : many ? words_of(t) : std::vector<view>{t})
        if (!good(part)) return word;
    return "";
}

}  // namespace

const char* whole_number_problem(const str& text, int64_t min, int64_t max) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    bool negative = t.front() == '-';
    view digits = negative ? t.substr(1) : t;
    if (!all_digits(digits)) return "not_number";
    // The magnitude is saturated, so its negation always fits. A number too long for 64 bits is
    // compared as the largest value: it is "too_large" under any smaller maximum, and "too_small"
    // with a minus sign unless the minimum is as low as that.
    int64_t magnitude = digits_value(digits);
    int64_t n = negative ? -magnitude : magnitude;
    if (n < min) return "too_small";
    if (n > max) return "too_large";
    return "";
}

const char* period_problem(const str& text) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    char last = t.back();
    // At most one unit letter is taken off, and only a small one. "90" and "2h" pass; "h" leaves
    // nothing, and "1h30m" still holds a letter, so both fail.
    if (last == 's' || last == 'm' || last == 'h' || last == 'd' || last == 'w') t.remove_suffix(1);
    return all_digits(t) ? "" : "not_period";
}

const char* dial_text_problem(const str& text, bool many) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    // A space is itself a dial character, so without `many` "12 34" passes as one number, while a
    // tab inside it fails. With `many` both merely separate words.
    for (view word : many ? words_of(t) : std::vector<view>{t})
        for (char c : word)
            if (!dial_character(static_cast<unsigned char>(c))) return "not_phone_number";
    return "";
}

const char* did_number_problem(const str& text) { return telephone_number_problem(text); }

const char* telephone_number_problem(const str& text) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    bool digit = false;
    for (size_t i = 0; i < t.size(); ++i) {
        // A plus sign counts only as the first character after trimming, and punctuation alone is
        // not enough: "+49 (0)30/123" passes, "+()" does not.
        char c = t[i];
        if (vf_digit(c))
            digit = true;
        else if (!((c == '+' && i == 0) || c == '-' || c == '(' || c == ')' || c == '/' || c == '.' || c == ' '))
            return "not_telephone_number";
    }
    return digit ? "" : "not_telephone_number";
}

const char* host_port_problem(const str& text, bool many) {
    return each_word_problem(text, many, is_host_port, "not_host_port");
}

const char* network_list_problem(const str& text) {
    // No trimming is needed, as a blank text has no words and the loop does not run.
    for (view word : words_of(text.view()))
        if (!is_network(word)) return "not_addresses";
    return "";
}

const char* day_times_problem(const str& text) {
    for (view word : words_of(text.view()))
        if (!is_day_range(word)) return "not_time";
    return "";
}

const char* email_problem(const str& text, bool many) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    size_t count = 0;
    // A single address is checked by count after the whole list has parsed. A text of semicolons
    // only has count 0: it passes as a list but not as a single address.
    if (!email_addresses(t, count) || (!many && count != 1)) return many ? "not_emails" : "not_email";
    return "";
}

const char* port_problem(const str& text, bool many) {
    return each_word_problem(text, many, many ? is_listen_entry : is_port_number, "not_port");
}

const char* ip_address_problem(const str& text, bool many) {
    return each_word_problem(text, many, is_ip_address_text, "not_ip_address");
}

const char* url_problem(const str& text, bool many) { return each_word_problem(text, many, is_url, "not_url"); }

namespace {

// The text with each placeholder "{...}" a letter "x"; false for a "{"
// without its "}", an empty placeholder or one holding a character of
// `barred` or another "{".
bool placeholders_filled(view text, bool (*barred)(char), std::string& filled) {
    // Appends to `filled`, which callers pass in empty; after a false result it holds only the
    // part read so far. "a{id}b" becomes "axb". A "}" without an opening brace is copied like any
    // other character and left to the caller's own test.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            filled += text[i];
            continue;
        }
        const size_t close = text.find('}', i);
        if (close == view::npos || close == i + 1) return false;
        for (char c : text.substr(i + 1, close - i - 1))
            if (c == '{' || barred(c)) return false;
        filled += 'x';
        i = close;
    }
    return true;
}

}  // namespace

const char* host_name_problem(const str& text) {
    const view t = trimmed(text.view());
    if (t.empty()) return "";
    // Each placeholder stands for a letter of its label.
    std::string host;
    // A dot or blank inside the braces is barred, so a placeholder stays within one label.
    // "10.0.0.{n}" becomes "10.0.0.x" and passes as a host name, since the letter keeps it from
    // being taken for an address.
    if (!placeholders_filled(t, [](char c) { return vf_blank(c) || c == '.'; }, host)) return "not_host_name";
    if (is_ipv6(host)) return "";
    // An IPv6 address was accepted above without brackets; any other colon is refused, which rules
    // out a port.
    return host.find(':') == std::string::npos && is_host_and_port(host) ? "" : "not_host_name";
}

const char* url_template_problem(const str& text) {
    const view t = trimmed(text.view());
    if (t.empty()) return "";
    std::string filled;
    // No character but "{" is barred inside the braces here. Since is_url sees only the "x", a
    // placeholder may contain blanks, although the rest of the URL may not. The filling must run
    // first, and the && ensures it.
    return placeholders_filled(t, [](char) { return false; }, filled) && is_url(filled) ? "" : "not_url";
}

const char* key_argument_problem(const str& action, const str& argument) {
    if (action == "text") return "";
    // The argument's form depends on the action: "text" takes anything, "http" a URL with
    // placeholders, and every other action is treated as something to dial, as a single text.
    if (action == "http") return url_template_problem(argument);
    return dial_text_problem(argument, false);
}

const char* decimal_problem(const str& text, int64_t min, int64_t max) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    const bool negative = t.front() == '-';
    if (negative) t.remove_prefix(1);
    const size_t dot = t.find('.');
    const view whole = t.substr(0, dot), fraction = dot == view::npos ? view() : t.substr(dot + 1);
    // Digits are needed on both sides of a dot, so ".5" and "5." are refused.
    if (!all_digits(whole) || (dot != view::npos && !all_digits(fraction))) return "not_decimal";
    const int64_t n = negative ? -digits_value(whole) : digits_value(whole);
    // The limits are whole numbers and n lacks the fraction, so a fraction matters only when n
    // equals a limit. With a maximum of 10, "10.0" passes and "10.5" is too large; with a minimum
    // of 0, "-0.5" gives n = 0 and is too small because of its sign.
    const bool beyond = fraction.find_first_not_of('0') != view::npos;
    if (n < min || (n == min && negative && beyond)) return "too_small";
    if (n > max || (n == max && !negative && beyond)) return "too_large";
    return "";
}

namespace {

bool is_schedule_period(view period) {
    std::string lower(period);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (view word : {"day", "week", "month", "quarter", "sun", "sunday", "mon", "monday", "tue", "tuesday", "wed",
                      "wednesday", "thu", "thursday", "fri", "friday", "sat", "saturday"})
        if (lower == word) return true;
    return false;
}

bool is_schedule_entry(view entry) {
    // Only the first slash separates, so "6/mon/tue" fails with the period "mon/tue".
    const size_t slash = entry.find('/');
    if (slash != view::npos && !is_schedule_period(entry.substr(slash + 1))) return false;
    std::string lower(entry.substr(0, slash));
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // A view into `lower`, which must stay unchanged while the clock part is cut down.
    // "6:30PM/Mon" gives "6:30pm" here, then "6:30" with half_day set.
    view clock = lower;
    bool half_day = false;
    for (view mark : {view("am"), view("pm"), view("a"), view("p")})
        if (clock.size() > mark.size() && clock.substr(clock.size() - mark.size()) == mark) {
            clock.remove_suffix(mark.size());
            half_day = true;
            break;
        }
    const size_t colon = clock.find(':');
    const view hour = clock.substr(0, colon);
    if (hour.empty() || hour.size() > 2 || !all_digits(hour)) return false;
    if (colon != view::npos) {
        const view minutes = clock.substr(colon + 1);
        if (minutes.size() != 2 || !all_digits(minutes) || digits_value(minutes) > 59) return false;
    }
    const int64_t h = digits_value(hour);
    // Unlike is_day_time, this has no 24:00: hours run from 0 to 23, or from 1 to 12 with a
    // half-day mark.
    return half_day ? h >= 1 && h <= 12 : h <= 23;
}

bool is_level(view word) {
    const size_t equals = word.find('=');
    // The split is at the first "=", so a second one lands among the digits and fails.
    if (equals == 0 || equals == view::npos || !all_digits(word.substr(equals + 1))) return false;
    for (char c : word.substr(0, equals))
        if (!vf_letter(c)) return false;
    return true;
}

}  // namespace

const char* schedule_problem(const str& text) {
    return each_word_problem(text, true, is_schedule_entry, "not_schedule");
}

const char* event_agents_problem(const str& text) {
    // Each pass cuts one entry off the front, and the pass that finds no semicolon is the last.
    // Empty entries are skipped, so a closing semicolon does no harm.
    for (view entry = text.view();;) {
        const size_t semicolon = entry.find(';');
        const view part = trimmed(entry.substr(0, semicolon));
        if (!part.empty()) {
            const size_t colon = part.find(':');
            if (colon == view::npos) return "not_event_agents";
            // Split at the first colon, so the agent may contain further colons. Its characters
            // are not checked, while the event is held to letters, digits, "-", "." and "_".
            const view event = trimmed(part.substr(0, colon)), agent = trimmed(part.substr(colon + 1));
            if (event.empty() || agent.empty()) return "not_event_agents";
            for (char c : event)
                if (!vf_letter(c) && !vf_digit(c) && c != '-' && c != '.' && c != '_') return "not_event_agents";
        }
        if (semicolon == view::npos) return "";
        entry.remove_prefix(semicolon + 1);
    }
}

const char* clock_problem(const str& text) {
    const view t = trimmed(text.view());
    if (t.empty()) return "";
    const size_t colon = t.find(':');
    // The colon's position is the length of the hour, so this limits it to one or two digits.
    // Minutes always need two: "7:05" passes, "7:5" does not.
    if (colon == view::npos || colon == 0 || colon > 2) return "not_clock";
    const view hour = t.substr(0, colon), minutes = t.substr(colon + 1);
    if (!all_digits(hour) || digits_value(hour) > 23) return "not_clock";
    return minutes.size() == 2 && all_digits(minutes) && digits_value(minutes) <= 59 ? "" : "not_clock";
}

const char* levels_problem(const str& text) { return each_word_problem(text, true, is_level, "not_levels"); }

const char* mac_problem(const str& text, bool many) { return each_word_problem(text, many, is_mac, "not_mac"); }

const char* date_problem(const str& text) {
    view t = trimmed(text.view());
    return t.empty() || is_date(t) ? "" : "not_date";
}

const char* money_problem(const str& text) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    if (t.front() == '-') t.remove_prefix(1);
    const size_t dot = t.find('.');
    // Whole digits are required, with an optional fraction of any length: "-5.50" passes, while
    // ".50", "5." and a lone "-" fail.
    if (!all_digits(t.substr(0, dot))) return "not_amount";
    return dot == view::npos || all_digits(t.substr(dot + 1)) ? "" : "not_amount";
}

const char* dscp_problem(const str& text) {
    view t = trimmed(text.view());
    if (t.empty()) return "";
    // A text of digits is settled here and never compared with the names below. The length test
    // refuses padded forms such as "0010".
    if (all_digits(t)) return t.size() <= 3 && digits_value(t) <= 255 ? "" : "not_dscp";
    std::string lower(t);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "ef") return "";
    // The size is tested first, so the index is in range. The names run from cs0 to cs7, and below
    // from af11 to af43, with a class of 1 to 4 and a second digit of 1 to 3.
    if (lower.size() == 3 && lower.compare(0, 2, "cs") == 0 && lower[2] >= '0' && lower[2] <= '7') return "";
    if (lower.size() == 4 && lower.compare(0, 2, "af") == 0 && lower[2] >= '1' && lower[2] <= '4' && lower[3] >= '1' &&
        lower[3] <= '3')
        return "";
    return "not_dscp";
}
