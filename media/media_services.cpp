// Stand-in for the audio file layer.
#include "media/media_services.h"

#include <unistd.h>

void run_media_file_thread() {
    for (;;) pause();
}
