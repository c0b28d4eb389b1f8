#include "interfaces/management/mongodb_admin.h"

#include "interfaces/management/mongodb_client.h"

namespace {

mongodb_client* client_of(const str& key) {
    auto it = mongodb_clients().find(key);
    return it == mongodb_clients().end() ? nullptr : &it->second;
}

}  // namespace

std::vector<str> mongodb_status_list() {
    std::vector<str> out;
    for (const auto& [key, client] : mongodb_clients()) out.push_back(client.status_json(key));
    return out;
}

bool mongodb_admin_connect(const str& key, const str& server, int32_t port, bool guarded) {
    mongodb_client* c = client_of(key);
    return c && c->connect(server, port, guarded);
}

bool mongodb_admin_close(const str& key) {
    mongodb_client* c = client_of(key);
    if (c) c->on_lost();
    return c != nullptr;
}

bool mongodb_admin_insert(const str& key, const str& collection, const str& document) {
    mongodb_client* c = client_of(key);
    if (c) c->insert(collection, document);
    return c != nullptr;
}

bool mongodb_admin_remove(const str& key) {
    // The client's socket closes with it.
    return mongodb_clients().erase(key) == 1;
}
