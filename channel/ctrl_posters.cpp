// Control-side posters of commands that are not about the media of a call.
#include "channel/ctrl_posters.h"

#include "channel/credential_pairs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"

void post_set_password(const str& call_id, const std::vector<str_pair>& credentials) {
    msg_writer w;
    w.open(srv_command::soap_set_password);
    w.text(msg_tag::registration, call_id);
    write_credential_pairs(w, credentials);
    pbxsrv_post(w.take());
}

void post_register_policy(bool accepted, int32_t domain, const str& call_id, const str& trusted_networks,
                          const str& realm, const std::vector<str_pair>& credentials, bool no_authentication) {
    msg_writer w;
    w.open(srv_command::soap_register_policy_set);
    w.text(msg_tag::port, call_id);
    if (accepted) {
        w.text(msg_tag::accepted, "true");
        w.text(msg_tag::networks, trusted_networks);
        w.text(msg_tag::realm, realm);
        write_credential_pairs(w, credentials);
        w.number(msg_tag::domain, domain);
        if (no_authentication) w.text(msg_tag::unchecked, "true");
    } else {
        w.text(msg_tag::accepted, "false");
    }
    pbxsrv_post(w.take());
}
