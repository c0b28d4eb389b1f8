// Whether a requested path is a plug-and-play file, and which: the path's
// tail is compared with the file-name patterns of the definitions ('#' one
// hexadecimal digit, '?' any character, letters in either case), and the
// User-Agent with the definition's expressions.  Matches are counted per
// pattern; every 10 000th match (or 1 000 patterns counted) logs the ten
// most requested and starts the counts again, so the statistics stay
// bounded.  Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

bool is_hex_digit(char c);
// The characters that '?' accepted go to `capture`.
bool match_file_pattern(const str& name, const str& pattern, str& capture);
// The last n + 1 components of the path, n the number of '/' in the pattern.
str pattern_file_tail(const str& path, const str& pattern);
// True for an empty list or when one expression finds a match.
bool user_agent_matches(const str& user_agent, const std::vector<str>& user_agents);

// The file name that the path names in the domain's own description (none:
// false); `matched` receives the path's tail that matched.
bool match_device_file(int32_t domain, const str& path, const str& user_agent, str& matched);
// In the named domain's description, else in the system's.
bool match_device_file_for_domain(const str& domain_name, const str& path, const str& user_agent, str& matched);

// The web server's second question after `match_device_file_for_domain`:
// is the User-Agent's first word a listed phone prefix (its files then come
// from the "tftp" folder).
bool is_device_user_agent(const str& prefix);

void count_provisioning_match(const str& pattern);
// Forgets the counts; for tests.
void reset_provisioning_matches_for_test();
