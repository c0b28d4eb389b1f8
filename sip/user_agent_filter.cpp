// The scanner user agents of setting blacklist_user_agent.
#include "sip/user_agent_filter.h"

#include <string_view>

str user_agent_filter::blocked_agent(const str& setting, const str& user_agent) {
    rebuilt_ = false;
    str agent = user_agent.trim_set(whitespace_str).field(0, ' ');
    int slash = agent.find_char('/');
    if (slash >= 0) agent = agent.left(slash);
    if (agent.empty()) return str();
    if (!(setting == setting_)) {
        words_.clear();
        str word;
        bool quoted = false;
        std::string_view v = setting.view();
        for (size_t i = 0; i < v.size(); ++i) {
            char c = v[i];
            if (c == '\\' && i + 1 < v.size()) {
                word += v[++i];
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ' ' && !quoted) {
                if (!word.empty()) words_.insert(word);
                word = str();
            } else {
                word += c;
            }
        }
        if (!word.empty()) words_.insert(word);
        setting_ = setting;
        rebuilt_ = true;
    }
    return words_.count(agent) == 0 ? str() : agent;
}
