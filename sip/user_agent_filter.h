// The scanner user agents whose requests are dropped unanswered (setting
// blacklist_user_agent): its words, and the first word of a request's
// User-Agent matched against them.
//
// The setting's words: a backslash makes the next character literal, double
// quotes group blanks and are not kept, blanks end words.  A User-Agent
// names its agent by its first blank-separated word up to any "/"; the
// match is exact and case-sensitive.
//
// Scale: the words are split again only when the setting's text changes.
// Each filter belongs to one thread (the server half's receive path, the
// load shedding on the receiving thread); it holds no lock.
#pragma once

#include <set>

#include "core/str.h"

class user_agent_filter {
public:
    // The agent named by the User-Agent value when the setting's text lists
    // it; empty otherwise.
    str blocked_agent(const str& setting, const str& user_agent);
    // The words as last split (the log line of a change).
    const std::set<str>& words() const { return words_; }
    // True when the last call split the setting anew.
    bool rebuilt() const { return rebuilt_; }

private:
    str setting_;
    std::set<str> words_;
    bool rebuilt_ = false;
};
