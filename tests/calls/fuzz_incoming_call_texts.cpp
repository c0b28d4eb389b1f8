// Fuzz target for what a caller controls on the way into a new call: the
// caller number with its STIR/SHAKEN parameters against a trunk's "stir"
// settings, a Replaces header looked up among the legs, and a whole
// new-call message decoded and screened (with no accounts, every caller is
// refused or routed to nothing).  Input: settings text, a line feed, the
// number, a line feed, the Replaces text, a line feed, the message bytes.
// Beyond not crashing: the score is the given one or decimal digits, and no
// leg is named in another domain.
#include <cstdint>
#include <cstdlib>

#include "calls/call_creation.h"
#include "calls/leg_moves.h"
#include "calls/incoming_call.h"
#include "calls/incoming_call_message.h"
#include "calls/incoming_call_screening.h"
#include "channel/queues.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

bool score_text(const str& text) {
    if (text == "given") return true;
    int start = text.at(0) == '-' ? 1 : 0;
    if (text.length() <= start) return false;
    for (int i = start; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

str next_line(str& rest) {
    int cut = rest.find_char('\n');
    str line = cut < 0 ? rest : rest.left(cut);
    rest = cut < 0 ? str() : rest.mid(cut + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    static bool ready = [] {
        init_tables();
        db_table& cobjs = memory_table(table_id::cobjs);
        int call = cobjs.new_row(false);
        cobjs.set(call, str("id"), str("abc@far"), db_write::none);
        cobjs.set(call, str("domain"), str("2"), db_write::none);
        db_table& legs = memory_table(table_id::legs);
        int leg = legs.new_row(false);
        legs.set(leg, str("cid"), str("abc@far"), db_write::none);
        legs.set(leg, str("domain"), str("2"), db_write::none);
        legs.set(leg, str("ref"), str(call, 0), db_write::none);
        legs.set(leg, str("from"), str("<sip:a@b>;tag=x"), db_write::none);
        return true;
    }();
    (void)ready;
    str rest(data, static_cast<int>(size));
    str settings = next_line(rest);
    str number = next_line(rest);
    str replaces = next_line(rest);

    if (!score_text(stir_shaken_score(1, settings, number, str("given")))) abort();
    (void)co_line_busy_answer(number);
    if (find_replaced_leg(1, replaces) != 0) abort();  // the only leg is of domain 2

    incoming_call_record record;
    decode_incoming_call(rest, record);
    screen_incoming_call(record);
    if (memory_table(table_id::cobjs).row_count() != 1) abort();
    pbxsrv_flush();
    pbxsrv_soap();
    return 0;
}
