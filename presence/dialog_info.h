// Dialog-info documents (RFC 4235, "application/dialog-info+xml") and their
// delivery to one "dialog" subscription, and the answer to a new or
// refreshed subscription.
//
// A watcher without pickup permission on a ringing call sees it busy and no
// target; phones whose User-Agent begins with "tuvo" get the ringing call
// alone.  Both adjust a copy that the caller owns, never the stored state,
// with one exception kept on purpose: a new "tuvo" subscription reduces the
// stored state itself, so that the next recalculation finds a change and
// tells every subscriber again.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Every text from a
// peer (names, tags, Call-IDs) is escaped for XML.
#pragma once

#include <cstdint>
#include <vector>

#include "presence/dialog_state.h"

str format_dialog_info(const presence::dialog_list& list, const str& entity);
// Empty when display and identity are both empty.
str format_dialog_participant(const char* name, const str& display, const str& identity, const str& target,
                              bool rendering);
// The documents printed for the subscribers of one list in one round of
// notifications: subscribers who see the same dialogs under the same entity
// get the same text, printed once.  Every change of a stored list bumps its
// version, which is part of each kept variant; a few variants are kept,
// more are printed each time.
class dialog_info_texts {
public:
    explicit dialog_info_texts(const presence::dialog_list& list) : base_count_(list.dialogs.size()) {}
    // The document of the list as one subscriber sees it: `hidden` has a
    // bit set for every ringing dialog shown busy.
    str document(const presence::dialog_list& seen, const str& entity, uint64_t hidden);

private:
    struct variant {
        str entity;
        int32_t version;
        size_t count;
        uint64_t hidden;
        str text;
    };
    size_t base_count_;
    std::vector<variant> variants_;
};

// Adjusts the list for the subscriber of the registration row and sends the
// document to that subscription (printed through `texts` when given, whose
// list `list` is a copy of, reduced or not).
void send_dialog_info(int32_t account, int32_t row, presence::dialog_list& list, const str& entity,
                      dialog_info_texts* texts = nullptr);
void reduce_to_ringing_dialog(int32_t row, presence::dialog_list& list);
// The URI of the name-addr in the row's "to": the document's entity.
str subscription_entity(int32_t row);
void notify_dialog_subscription(int32_t account, int32_t row);
