// Stand-in for the codecs, SRTP and the audio file layer.
#include "media/media_services.h"

#include <unistd.h>

void build_media_aes_tables() {}

void load_codec_table() {}

void run_media_file_thread() {
    for (;;) pause();
}
