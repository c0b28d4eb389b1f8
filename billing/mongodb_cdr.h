// The call CDR for MongoDB: the members of the call CDR document typed for
// the database (times as UTC date-times, counts and durations as int32,
// each array in ascending time of its rows and named "0", "1", ...),
// wrapped in one "insert" command, and the "mongodb:" target that says
// where it goes: "server/database/collection" after "{domain}" became the
// call's domain name (defaults 127.0.0.1:27017, "pbx", "cdr").
//
// The MongoDB client lives in the interfaces above, which fill the slots:
// `send_command` queues a command for the "<database>.$cmd" collection of
// the server (a client per host and port, connected on first use, nothing
// waited for) and `local_address` gives the address of this system's end
// of that connection; a `guarded` server is judged when it is connected.
// Left empty, nothing is sent.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct mongodb_client_services {
    void (*send_command)(const str& host, int32_t port, const str& collection, const str& command,
                         bool guarded) = nullptr;
    str (*local_address)(const str& host, int32_t port, bool guarded) = nullptr;
};
mongodb_client_services& mongodb_client_services_to_install();

struct mongodb_target {
    str host;  // "127.0.0.1" for "localhost"; an IPv6 address without brackets
    int32_t port = 27017;
    str database;
    str collection;
    // The server as stored could have been named below the super
    // administrator (system/target_settings.h): the client judges the
    // address it reaches.
    bool guarded = false;
};
// `rest`: the entry after "mongodb:" and its leading slashes.
mongodb_target parse_mongodb_target(const str& rest, const str& domain_name);

// The BSON insert command {"insert": collection, "documents": [cdr]}.
str mongodb_insert_command(int32_t domain, int32_t row, const str& collection, const str& local_ip);
void insert_mongodb_cdr(int32_t domain, int32_t row, const mongodb_target& target);

// The DTMF array's elements ("0": {"date", "dtmf"}, ...), without the
// array's own frame.
str dtmf_list_bson(const str& history);
// The elements in ascending time (equal times in insertion order), named
// by position.
str join_time_ordered(const std::multimap<int64_t, str>& documents);
