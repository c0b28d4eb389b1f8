// Stand-in: the media file thread, waiting for requests that never come;
// the audio file layer replaces it.
#include "media/media_services.h"

#include <unistd.h>

void run_media_file_thread() {
    for (;;) pause();
}
