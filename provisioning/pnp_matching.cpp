#include "provisioning/pnp_matching.h"

#include <map>

#include "accounts/account_lookup.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/regex.h"
#include "core/split_join.h"
#include "core/top_counts.h"
#include "provisioning/pnp_definitions.h"

namespace {

constexpr int32_t report_every = 10000;
constexpr size_t report_patterns = 1000;

struct match_counts {
    std::map<str, int> patterns;
    int32_t requests = 0;
};

match_counts& counts() {
    static no_destroy<match_counts> c;
    return c.value;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void report_matches() {
    match_counts& c = counts();
    log_attached_lazy(log_category::webserver, 3, [&] {
        int lines = 0;
        str detail = top_count_lines(c.patterns, lines);
        return log_attached_line{
            str("Top %d provisioning out of %d requests", format_arg_int(lines), format_arg_int(c.requests)), detail};
    });
    c = match_counts();
}

}  // namespace

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool match_file_pattern(const str& name, const str& pattern, str& capture) {
    capture.clear();
    int n = std::min(name.length(), pattern.length());
    for (int i = 0; i < n; ++i) {
        char p = static_cast<char>(pattern.at(i));
        char c = static_cast<char>(name.at(i));
        if (p == '#') {
            if (!is_hex_digit(c)) return false;
        } else if (p == '?') {
            capture += c;
        } else if (upper(p) != upper(c)) {
            return false;
        }
    }
    return name.length() == pattern.length();
}

str pattern_file_tail(const str& path, const str& pattern) {
    int slashes = 0;
    for (int i = 0; i < pattern.length(); ++i) slashes += pattern.at(i) == '/';
    int passed = 0;
    for (int i = path.length() - 1; i >= 0; --i) {
        if (path.at(i) != '/') continue;
        if (passed == slashes) return path.mid(i + 1);
        ++passed;
    }
    return path;
}

bool user_agent_matches(const str& user_agent, const std::vector<str>& user_agents) {
    if (user_agents.empty()) return true;
    for (const str& expression : user_agents)
        if (!regex_apply_flag(user_agent, expression, true).empty()) return true;
    return false;
}

bool match_device_file(int32_t domain, const str& path, const str& user_agent, str& matched) {
    const pnp_definition_map& all = pnp_definitions();
    auto entry = all.find(domain);
    if (entry == all.end()) return false;
    std::map<str, std::vector<str>> tried;
    for (const auto& [name, def] : entry->second) {
        for (const auto& [pattern, mac] : def.patterns) {
            str candidate = pattern_file_tail(path, pattern);
            tried[candidate].push_back(pattern);
            str capture;
            if (!match_file_pattern(candidate, pattern, capture) || !user_agent_matches(user_agent, def.user_agents))
                continue;
            log_domain_message(log_category::prov, 9, domain, "Match %s %s", format_arg_str(candidate),
                               format_arg_str(pattern));
            matched = candidate;
            count_provisioning_match(pattern);
            return true;
        }
    }
    bool global = log_enabled(log_category::prov, 9);
    bool own = domain > 0 && log_enabled_domain(log_category::prov, 9, domain);
    for (const auto& [candidate, patterns] : tried) {
        if (!global && !own) break;
        str line("Tried to match %s", format_arg_str(candidate));
        str tried_patterns = join(patterns, ' ');
        if (global) log_add_message_global(log_category::prov, 9, domain, line, tried_patterns);
        if (own) log_add_message_domain(log_category::prov, 9, domain, line, tried_patterns);
    }
    return false;
}

bool match_device_file_for_domain(const str& domain_name, const str& path, const str& user_agent, str& matched) {
    int32_t domain = find_domain(domain_name);
    if (domain != 0 && match_device_file(domain, path, user_agent, matched)) return true;
    log_domain_message(log_category::prov, 7, domain, "Provisioning without domain context");
    return match_device_file(0, path, user_agent, matched);
}

bool is_device_user_agent(const str& prefix) { return prefix_user_agents().contains(prefix); }

void count_provisioning_match(const str& pattern) {
    match_counts& c = counts();
    ++c.patterns[pattern];
    ++c.requests;
    if (c.requests % report_every == 0 || c.patterns.size() >= report_patterns) report_matches();
}

void reset_provisioning_matches_for_test() { counts() = match_counts(); }
