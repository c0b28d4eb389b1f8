/*
 * Scores passwords and PINs against the policy in the registry and keeps the digests of earlier
 * passwords in the extension row. The secret's column name picks the test; a password needs both
 * enough points and absence from the common list, which has to be loaded first, since an empty
 * list matches nothing. Writing and searching a history go through the same digest function, so
 * equal passwords give equal entries.
 */
#include "accounts/password_rules.h"

#include <algorithm>
#include <list>
#include <vector>

#include "core/clock.h"
#include "core/encoding.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

enum class strength_policy : uint8_t { none, medium, high };

strength_policy policy() {
    str value;
    ctrl_read_registry(setting_password_policy, value);
    if (value == "medium") return strength_policy::medium;
    if (value == "high") return strength_policy::high;
    return strength_policy::none;
}

// The weight of the character's class; 0 outside the four classes.
int class_weight(int c) {
    if (c >= '0' && c <= '9') return 10;
    if (c >= 'A' && c <= 'Z') return 26;
    if (c >= 'a' && c <= 'z') return 26;
    static const str specials(";:-_=+\\|/?^&!.@#*()%~<$>{}[]");
    return specials.contains_char(static_cast<char>(c)) ? 28 : 0;
}

// A repeated character, or the next or previous one in code, adds nothing.
bool neighbour(int previous, int c) { return c - previous <= 1 && previous - c <= 1; }

// Each character is compared with the one directly before it, even if that one scored nothing:
// "abc1" gives 26 + 0 + 0 + 10 = 36. Five letters without neighbours reach 130 and pass the medium
// mark.
int password_score(const str& password) {
    int total = 0;
    for (int i = 0; i < password.length(); ++i)
        if (i == 0 || !neighbour(password.at(i - 1), password.at(i))) total += class_weight(password.at(i));
    return total;
}

// The first character scores nothing and steps count in both directions: "1234" gives 3 and fails
// medium, "1122" gives 1, "1357" gives 6.
int pin_score(const str& pin) {
    int total = 0;
    for (int i = 1; i < pin.length(); ++i) {
        int step = pin.at(i) - pin.at(i - 1);
        if (step > 1 || step < -1)
            total += 2;
        else if (step != 0)
            total += 1;
    }
    return total;
}

str password_digest(const str& password) { return hex_encode(sha256_raw(password), false); }

// Sorted, lower case.
std::vector<str>& common_passwords() {
    static std::vector<str> list;
    return list;
}

}  // namespace

void load_common_passwords(const str& text) {
    std::vector<str> list;
    for (int start = 0; start < text.length();) {
        int end = start;
        while (end < text.length() && text.at(end) != '\n') ++end;
        // The scan stops at a newline or at the end of the text, so a last line without a newline
        // is taken too.
        str line = text.substr(start, end - start);
        // With CR LF line ends the "\r" would otherwise stay on the stored password, and no lookup
        // would match it. A line of just "\r" becomes empty and is skipped.
        if (line.length() > 0 && line.at(line.length() - 1) == '\r') line = line.left(line.length() - 1);
        if (!line.empty() && line.at(0) != '#') list.push_back(line.to_lower());
        start = end + 1;
    }
    // The binary search in is_common_password depends on this order and on the lower case set
    // above. std::unique drops only adjacent duplicates, so the sort has to come first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    common_passwords() = std::move(list);
}

bool is_common_password(const str& password) {
    const std::vector<str>& list = common_passwords();
    return std::binary_search(list.begin(), list.end(), password.to_lower());
}

bool password_strength(const str& password) {
    switch (policy()) {
        case strength_policy::none:
            return true;
        case strength_policy::medium:
            return password_score(password) >= 120 && !is_common_password(password);
        case strength_policy::high:
            return password_score(password) >= 200 && !is_common_password(password);
    }
    return true;
}

bool pin_strength(const str& pin) {
    switch (policy()) {
        case strength_policy::none:
            return true;
        case strength_policy::medium:
            return pin.length() >= 4 && pin_score(pin) >= 4;
        case strength_policy::high:
            return pin.length() >= 6 && pin_score(pin) >= 6;
    }
    return true;
}

const char* weak_secret(const str& column, const str& value) {
    if (column == "password" || column == "web_pass" || column == "admin_password")
        return password_strength(value) ? "" : "weak_password";
    // An empty PIN passes under every policy. An empty password has no such exemption: under
    // medium or high it scores 0 and is weak.
    if (column == "mb_pin") return value.empty() || pin_strength(value) ? "" : "weak_pin";
    return "";
}

bool is_password_history(const str& column) { return column == "sip_hist" || column == "web_hist"; }

bool password_in_history(int32_t extension_row, const str& column, const str& password) {
    str digest = password_digest(password);
    bool found = false;
    // Every entry is compared, so the time taken does not tell which one
    // matched.
    for (const str& entry : split_words(memory_table(table_id::extensions).get(extension_row, column), ' '))
        if (secret_equals(entry.left(entry.contains_char('/') ? entry.find_char('/') : entry.length()), digest))
            found = true;
    return found;
}

void add_password_history(int32_t extension_row, const str& column, const str& password) {
    int32_t limit = ctrl_read_registry(setting_password_history).to_int();
    int32_t duration = ctrl_read_registry(setting_password_duration).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    if (!extensions.exists(extension_row)) return;
    std::list<str> entries = split_words(extensions.get(extension_row, column), ' ');
    str entry = password_digest(password);
    if (duration > 0) {
        uint64_t lapse = now_ms();
        add_seconds_ms(lapse, duration);
        entry += str("/") + format_seconds_ms(lapse);
    }
    // The newest entry goes in front, so trimming from the back drops the oldest: with a limit of
    // 3 and three entries stored, this push removes the earliest. A limit of 0 or less removes the
    // new entry as well and leaves the column empty. The cast keeps the comparison signed;
    // unsigned, a limit of -1 would turn into a huge number and trim nothing.
    entries.push_front(entry);
    while (!entries.empty() && static_cast<int64_t>(entries.size()) > limit) entries.pop_back();
    extensions.set(extension_row, column, join_list_blank(entries), db_write::notify);
}
