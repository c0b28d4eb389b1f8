/*
 * Keeps CRM objects by key in one static map; lookups return copies, so a change takes effect only
 * once update_object stores it.
 */
#include "interfaces/connectors/crm_object.h"

#include <map>

#include "core/named_mutex.h"

namespace {

std::map<str, crm_object>& crm_objects() {
    static std::map<str, crm_object> objects;
    return objects;
}

}  // namespace

str update_object(const crm_object& object) {
    ctrl_run_mutex.must_own("update_object", 1);
    str key = object.key();
    crm_objects()[key] = object;
    return key;
}

crm_object get_crm_object(const str& key) {
    ctrl_run_mutex.must_own("get_crm_object", 1);
    // An unknown key is inserted as a default object, whose marker 0 makes is_valid() false.
    return crm_objects()[key];
}

void clear_crm_objects() { crm_objects().clear(); }
