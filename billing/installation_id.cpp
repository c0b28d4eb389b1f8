/*
 * Hashes a random identity, stored on first use so that later calls return the same digest.
 */
#include "billing/installation_id.h"

#include "core/random.h"
#include "crypto/digest.h"
#include "system/registry.h"

str installation_digest() {
    str id = ctrl_read_registry(setting_installation_id);
    if (id.empty()) {
        id = random_hex(32);
        ctrl_write_registry(setting_installation_id, id, true);
    }
    return md5_hex(id);
}
