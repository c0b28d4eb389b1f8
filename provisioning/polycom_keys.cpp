// The Polycom key writers: the line-key categories with the attendant
// resource list behind the busy-lamp keys, and the directory entries that
// the speed-dial keys point to (numbered like their line keys).
#include "accounts/number_form.h"
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

str polycom_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    if (w.keys.empty()) {
        button line;
        line.number = str("1");
        line.type = str("private");
        w.keys.push_back(line);
    }
    int32_t speed_dial = 1;
    std::vector<str> line_keys, attendants;
    for (const button& key : w.keys) {
        const char* category = "BLF";
        int32_t index = 0;
        if (key.type == "none")
            category = "Unassigned";
        else if (key.type == "private") {
            category = "Line";
            index = key_line(key, 1);
        } else if (key.type == "speed") {
            category = "SpeedDial";
            index = speed_dial++;
        }
        if (!usable_name(w.domain, key.number)) continue;
        str part("lineKey.%s.category=\"%s\"\n", format_arg_str(key.number), format_arg_cstr(category));
        if (index > 0) part += str("lineKey.%s.index=\"%d\"\n", format_arg_str(key.number), format_arg_int(index));
        line_keys.push_back(part);
        if (index > 0 || key.type == "none") continue;
        int32_t resource = static_cast<int32_t>(attendants.size()) + 1;
        attendants.emplace_back("attendant.resourceList.%d.address=\"%m\"\nattendant.resourceList.%d.label=\"%m\"\n"
                                "attendant.resourceList.%d.type=\"normal\"\n",
                                format_arg_int(resource), format_arg_str(dialled_target(w.domain, key, true)),
                                format_arg_int(resource), format_arg_str(button_label(account, w.domain, key)),
                                format_arg_int(resource));
    }
    return join(attendants, '\n') + join(line_keys, '\n');
}

str polycom_adrbook(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> items;
    for (const button& key : w.keys) {
        if (key.type != "speed") continue;
        items.emplace_back("<item><sd>%d</sd><ct>%m</ct><lb>%m</lb></item>",
                           format_arg_int(static_cast<int32_t>(items.size()) + 1),
                           format_arg_str(normalize_number(w.domain, key.parameter)),
                           format_arg_str(button_label(account, w.domain, key)));
    }
    return join(items, '\n');
}
