// Fuzz target for the hotel PMS link's input: the frame splitter over the
// bytes in two reads (cut at the first byte's value), for both message
// variants, and the UHLL field reader over every frame.  Beyond not
// crashing: the splitter always shrinks the buffer when it takes a frame,
// and the field walk always moves forward.
#include <cstdint>
#include <cstdlib>

#include "interfaces/pms/pms_framing.h"
#include "interfaces/pms/uhll_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    str all(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    int cut = all.empty() ? 0 : data[0] % (all.length() + 1);
    for (bool link_records : {false, true}) {
        str buffer = all.left(cut);
        for (int round = 0; round < 2; ++round) {
            str frame;
            for (int before = buffer.length(); pms_take_frame(buffer, link_records, frame); before = buffer.length()) {
                if (buffer.length() >= before || frame.length() >= before) abort();
                pms_fields_text(frame);
                str list = frame;
                int32_t id = 0;
                str value;
                for (int left = list.length(); pms_next_field(list, id, value); left = list.length())
                    if (list.length() >= left || id < 0 || id > 999) abort();
            }
            buffer += all.mid(cut);
        }
    }
    return 0;
}
