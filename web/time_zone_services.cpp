#include "web/time_zone_services.h"

#include "core/time_zone.h"
#include "web/data_files.h"
#include "core/form_text.h"
#include "web/page_text.h"

void install_time_zone_web_services() {
    set_time_zone_web_files(get_file_text, url_decode_form);
    set_time_zone_web_pages(translate_text, strip_file_extension, get_session_table_value);
}
