// The handler of written media files.
#include "apps/file_written_handler.h"

#include "apps/written_files.h"
#include "channel/message.h"

namespace {
constexpr int written_item_number = 43, written_item_file = 53, written_item_text = 73;
}  // namespace

void ctrl_on_file_written(const str& payload) {
    msg_fields f(payload);
    // The text is passed before the file name, the reverse of their item numbers; both are
    // strings, so a swap would compile unnoticed.
    handle_file_written(f.to_int(written_item_number), f.text(written_item_text), f.text(written_item_file));
}
