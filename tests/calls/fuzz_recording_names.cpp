// Fuzz target for the texts a caller controls in recording names and for
// the stored recordings list.  Input: the From, To, Call-ID and client
// matter code separated by line feeds; the whole input is also read as a
// leg's recordings list.
// Beyond not crashing: the names of the template "$r/$n/$u-$l-$c.wav"
// keep exactly the template's two "/", no component ".." and no control
// character; a recordings list printed and read again prints the same
// (after the first print has made its text UTF-8).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "calls/leg_recording.h"
#include "calls/recording_list.h"
#include "db/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static bool ready = [] {
        init_tables();
        return true;
    }();
    (void)ready;
    str input(data, static_cast<int>(size));
    recording_name_parts p;
    p.from = input.field(0, '\n');
    p.to = input.field(1, '\n');
    p.call_id = input.field(2, '\n');
    p.cmc = input.field(3, '\n');
    str name = expand_recording_name(str("$r/$n/$u-$l-$c.wav"), p, false);
    int slashes = 0;
    for (int i = 0; i < name.length(); ++i) {
        uint8_t c = name.at(i);
        if (c == '/') ++slashes;
        if (c < 0x20 || c == 0x7f || c == '\\') std::abort();
    }
    if (slashes != 2 || name.field(1, '/') == ".." || name.field(2, '/') == "..") std::abort();

    // Bytes that are not UTF-8 are written as the characters of their Latin-1
    // reading, so the first print may change them; from then on a print read
    // again prints the same.
    std::vector<recording_entry> list;
    parse_recording_list(input, list);
    std::vector<recording_entry> again;
    parse_recording_list(recording_list_json(list), again);
    str printed = recording_list_json(again);
    std::vector<recording_entry> third;
    parse_recording_list(printed, third);
    if (recording_list_json(third) != printed) std::abort();
    return 0;
}
