// The server half's copy of the domain list, as the control half posts it.
#include "channel/domain_list.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "db/db_table.h"
#include "system/registry_store.h"

void post_domains() {
    msg_writer w;
    w.open(srv_command::soap_replicate_domains);
    db_table* domains = registry_table(str("domains"));
    db_table* aliases = registry_table(str("domain_alias"));
    // Without the table the command is still posted, holding no domains. Since the receiver
    // replaces its whole list, this empties the list and does not leave the old one standing.
    if (domains) {
        for (int id = domains->first(); id != 0; id = domains->next(id)) {
            w.open(msg_tag::domain);
            w.number(msg_tag::domain_id, id);
            // A domain without aliases still sends its id. Domain 3 with two names becomes one
            // item 43 holding item 64 with 3 and two items 6.
            if (aliases)
                for (int32_t alias : aliases->select(str("domain"), str(id, 0)))
                    w.text(msg_tag::host_name, aliases->get(alias, str("name")));
            w.close();
        }
    }
    pbxsrv_post(w.take());
}
