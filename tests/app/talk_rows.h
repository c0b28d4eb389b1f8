// The times of talk that a user's history rows and a domain's call records
// hold, as the REST answers give them, for the call tests of this folder
// that hold them against the phones' own moments: each row's two parties
// (extension numbers), its start, connect and end in seconds.  Everything
// is inline.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/str.h"

struct talk_row {
    std::string from, to;
    double start = 0, connect = 0, end = 0;
};

// The rows of a history answer ({"data":[...]}) or, with `records`, of a
// domain's record list (the parties' addresses read down to their user
// part).
inline std::vector<talk_row> talk_rows(const std::string& answer, bool records) {
    std::vector<talk_row> out;
    const json_value list =
        records ? json_value(str(answer.c_str())) : json_value(str(answer.c_str())).get_array(str("data"));
    for (const json_value& r : list.items()) {
        const auto text = [&](const char* name) { return std::string(r.get_string(str(name)).view()); };
        const auto number = [&](const char* record_member, const char* history_member) {
            std::string address = text(records ? record_member : history_member);
            if (!records) return address;
            const size_t at = address.find("sip:");
            return at == std::string::npos ? address : address.substr(at + 4, address.find('@', at) - at - 4);
        };
        out.push_back({number("from", "from-number"), number("to", "to-number"), std::atof(text("start").c_str()),
                       std::atof(text("connect").c_str()), std::atof(text("end").c_str())});
    }
    return out;
}

// The first row between the two parties (a row of zeros when none is).
inline talk_row find_talk_row(const std::vector<talk_row>& rows, const std::string& from, const std::string& to) {
    for (const talk_row& r : rows)
        if (r.from == from && r.to == to) return r;
    return talk_row{};
}
