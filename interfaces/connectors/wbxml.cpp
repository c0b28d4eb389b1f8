/*
 * Writes small WBXML requests byte by byte and renders WBXML answers as XML text. One table of
 * tags by code page and token serves the renderer through wbxml_tag_name, while the request bodies
 * carry their tokens as literal bytes that have to agree with that table. The renderer walks the
 * bytes once, holding the current page and a stack of open tags, and gives an empty text as soon
 * as something cannot be rendered. Texts come out escaped, and wbxml_text undoes that after the
 * XML has been taken apart.
 */
#include "interfaces/connectors/wbxml.h"

#include <array>
#include <vector>

#include "core/format.h"

namespace {

struct wbxml_tag {
    int page;
    int token;
    const char* name;
};

// The ActiveSync code pages as far as the client reads them; tokens as the
// published ActiveSync WBXML code pages give them.
constexpr wbxml_tag wbxml_code_pages[] = {
    // AirSync
    {0, 0x05, "Sync"},
    {0, 0x06, "Responses"},
    {0, 0x07, "Add"},
    {0, 0x08, "Change"},
    {0, 0x09, "Delete"},
    {0, 0x0A, "Fetch"},
    {0, 0x0B, "SyncKey"},
    {0, 0x0D, "ServerId"},
    {0, 0x0E, "Status"},
    {0, 0x0F, "Collection"},
    {0, 0x10, "Class"},
    {0, 0x12, "CollectionId"},
    {0, 0x13, "GetChanges"},
    {0, 0x14, "MoreAvailable"},
    {0, 0x15, "WindowSize"},
    {0, 0x16, "Commands"},
    {0, 0x17, "Options"},
    {0, 0x18, "FilterType"},
    {0, 0x1B, "Conflict"},
    {0, 0x1C, "Collections"},
    {0, 0x1D, "ApplicationData"},
    {0, 0x1E, "DeletesAsMoves"},
    {0, 0x20, "Supported"},
    {0, 0x21, "SoftDelete"},
    {0, 0x22, "MIMESupport"},
    {0, 0x23, "MIMETruncation"},
    {0, 0x24, "Wait"},
    {0, 0x25, "Limit"},
    {0, 0x26, "Partial"},
    {0, 0x27, "ConversationMode"},
    {0, 0x28, "MaxItems"},
    {0, 0x29, "HeartbeatInterval"},
    // Contacts
    {1, 0x05, "Anniversary"},
    {1, 0x06, "AssistantName"},
    {1, 0x07, "AssistantPhoneNumber"},
    {1, 0x08, "Birthday"},
    {1, 0x0C, "Business2PhoneNumber"},
    {1, 0x0D, "BusinessAddressCity"},
    {1, 0x0E, "BusinessAddressCountry"},
    {1, 0x0F, "BusinessAddressPostalCode"},
    {1, 0x10, "BusinessAddressState"},
    {1, 0x11, "BusinessAddressStreet"},
    {1, 0x12, "BusinessFaxNumber"},
    {1, 0x13, "BusinessPhoneNumber"},
    {1, 0x14, "CarPhoneNumber"},
    {1, 0x15, "Categories"},
    {1, 0x16, "Category"},
    {1, 0x17, "Children"},
    {1, 0x18, "Child"},
    {1, 0x19, "CompanyName"},
    {1, 0x1A, "Department"},
    {1, 0x1B, "Email1Address"},
    {1, 0x1C, "Email2Address"},
    {1, 0x1D, "Email3Address"},
    {1, 0x1E, "FileAs"},
    {1, 0x1F, "FirstName"},
    {1, 0x20, "Home2PhoneNumber"},
    {1, 0x21, "HomeAddressCity"},
    {1, 0x22, "HomeAddressCountry"},
    {1, 0x23, "HomeAddressPostalCode"},
    {1, 0x24, "HomeAddressState"},
    {1, 0x25, "HomeAddressStreet"},
    {1, 0x26, "HomeFaxNumber"},
    {1, 0x27, "HomePhoneNumber"},
    {1, 0x28, "JobTitle"},
    {1, 0x29, "LastName"},
    {1, 0x2A, "MiddleName"},
    {1, 0x2B, "MobilePhoneNumber"},
    {1, 0x2C, "OfficeLocation"},
    {1, 0x2D, "OtherAddressCity"},
    {1, 0x2E, "OtherAddressCountry"},
    {1, 0x2F, "OtherAddressPostalCode"},
    {1, 0x30, "OtherAddressState"},
    {1, 0x31, "OtherAddressStreet"},
    {1, 0x32, "PagerNumber"},
    {1, 0x33, "RadioPhoneNumber"},
    {1, 0x34, "Spouse"},
    {1, 0x35, "Suffix"},
    {1, 0x36, "Title"},
    {1, 0x37, "WebPage"},
    {1, 0x38, "YomiCompanyName"},
    {1, 0x39, "YomiFirstName"},
    {1, 0x3A, "YomiLastName"},
    {1, 0x3C, "Picture"},
    {1, 0x3D, "Alias"},
    {1, 0x3E, "WeightedRank"},
    // Calendar
    {4, 0x05, "TimeZone"},
    {4, 0x06, "AllDayEvent"},
    {4, 0x07, "Attendees"},
    {4, 0x08, "Attendee"},
    {4, 0x09, "Email"},
    {4, 0x0A, "Name"},
    {4, 0x0D, "BusyStatus"},
    {4, 0x0E, "Categories"},
    {4, 0x0F, "Category"},
    {4, 0x11, "DtStamp"},
    {4, 0x12, "EndTime"},
    {4, 0x13, "Exception"},
    {4, 0x14, "Exceptions"},
    {4, 0x15, "Deleted"},
    {4, 0x16, "ExceptionStartTime"},
    {4, 0x17, "Location"},
    {4, 0x18, "MeetingStatus"},
    {4, 0x19, "OrganizerEmail"},
    {4, 0x1A, "OrganizerName"},
    {4, 0x1B, "Recurrence"},
    {4, 0x1C, "Type"},
    {4, 0x1D, "Until"},
    {4, 0x1E, "Occurrences"},
    {4, 0x1F, "Interval"},
    {4, 0x20, "DayOfWeek"},
    {4, 0x21, "DayOfMonth"},
    {4, 0x22, "WeekOfMonth"},
    {4, 0x23, "MonthOfYear"},
    {4, 0x24, "Reminder"},
    {4, 0x25, "Sensitivity"},
    {4, 0x26, "Subject"},
    {4, 0x27, "StartTime"},
    {4, 0x28, "UID"},
    {4, 0x29, "AttendeeStatus"},
    {4, 0x2A, "AttendeeType"},
    {4, 0x33, "DisallowNewTimeProposal"},
    {4, 0x34, "ResponseRequested"},
    {4, 0x35, "AppointmentReplyTime"},
    {4, 0x36, "ResponseType"},
    {4, 0x37, "CalendarType"},
    {4, 0x38, "IsLeapMonth"},
    {4, 0x39, "FirstDayOfWeek"},
    {4, 0x3A, "OnlineMeetingConfLink"},
    {4, 0x3B, "OnlineMeetingExternalLink"},
    // FolderHierarchy
    {7, 0x07, "DisplayName"},
    {7, 0x08, "ServerId"},
    {7, 0x09, "ParentId"},
    {7, 0x0A, "Type"},
    {7, 0x0C, "Status"},
    {7, 0x0E, "Changes"},
    {7, 0x0F, "Add"},
    {7, 0x10, "Delete"},
    {7, 0x11, "Update"},
    {7, 0x12, "SyncKey"},
    {7, 0x13, "FolderCreate"},
    {7, 0x14, "FolderDelete"},
    {7, 0x15, "FolderUpdate"},
    {7, 0x16, "FolderSync"},
    {7, 0x17, "Count"},
    // Contacts2
    {12, 0x05, "CustomerId"},
    {12, 0x06, "GovernmentId"},
    {12, 0x07, "IMAddress"},
    {12, 0x08, "IMAddress2"},
    {12, 0x09, "IMAddress3"},
    {12, 0x0A, "ManagerName"},
    {12, 0x0B, "CompanyMainPhone"},
    {12, 0x0C, "AccountName"},
    {12, 0x0D, "NickName"},
    {12, 0x0E, "MMS"},
    // AirSyncBase
    {17, 0x06, "Type"},
    {17, 0x0A, "Body"},
    {17, 0x0B, "Data"},
    {17, 0x0C, "EstimatedDataSize"},
    {17, 0x0D, "Truncated"},
    {17, 0x16, "NativeBodyType"},
    {17, 0x1A, "Status"},
};
// One number per page, in table order. Adding or removing a row has to change the matching number,
// or the build stops.
static_assert(std::size(wbxml_code_pages) == 32 + 54 + 44 + 15 + 10 + 7);

// One more than the highest page in the table, 17. A row for a higher page needs a larger count,
// since tag_names indexes by page without a check.
constexpr int page_count = 18;
// A tag token has six bits, 0x00 to 0x3F; the two bits above flag attributes and content.
constexpr int token_count = 64;

// The names by page and token, built once.
const std::array<std::array<const char*, token_count>, page_count>& tag_names() {
    // The table starts with null pointers, so pages and tokens without a row stay null, which
    // wbxml_tag_name turns into an empty name.
    static const auto names = [] {
        std::array<std::array<const char*, token_count>, page_count> table{};
        for (const wbxml_tag& tag : wbxml_code_pages) table[tag.page][tag.token] = tag.name;
        return table;
    }();
    return names;
}

constexpr uint8_t switch_page = 0x00;
constexpr uint8_t end_token = 0x01;
constexpr uint8_t inline_string = 0x03;
constexpr uint8_t content_bit = 0x40;

// The four header bytes: version 1.3, no public identifier, UTF-8, no
// string table.
str request_start() { return str("\x03\x01\x6A", 3) + str('\0', 1); }

// The zero byte ends the string on the wire, so text must not contain one: the rest would be read
// as tokens.
void append_inline(str& body, const str& text) {
    body += static_cast<char>(inline_string);
    body += text;
    body += '\0';
}

void append_escaped(str& out, const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

}  // namespace

str wbxml_tag_name(int page, int token) {
    if (page < 0 || page >= page_count || token < 0 || token >= token_count) return str();
    const char* name = tag_names()[page][token];
    return name ? str(name) : str();
}

str wbxml_to_xml(const str& document) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(document.view().data());
    const int length = document.length();
    std::vector<str> open_tags;
    str out;
    int page = 0;
    // The first four bytes are skipped as the header without being looked at; a document of four
    // bytes or fewer renders as empty.
    for (int i = 4; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b == switch_page) {
            if (++i >= length) return str();
            // The page holds until the next switch, across END tokens too. An unknown page is not
            // refused here but at the next tag, which then has no name.
            page = bytes[i];
        } else if (b == end_token) {
            if (open_tags.empty()) continue;
            out += str("</%s>", format_arg_str(open_tags.back()));
            open_tags.pop_back();
        } else if (b == inline_string) {
            int end = i + 1;
            while (end < length && bytes[end] != 0) ++end;
            if (end >= length) return str();
            append_escaped(out, bytes + i + 1, end - i - 1);
            // Stops on the terminating zero so that the loop's ++i steps past it; otherwise that
            // zero would be taken for a SWITCH_PAGE.
            i = end;
        } else {
            // Tag tokens start at 5, so 0x45 is the lowest one with the content bit: 0x4B becomes
            // 0x0B, "SyncKey" on page 0. Values from 0x40 to 0x44 stay as they are, and a byte
            // with the attribute bit, such as 0x85, becomes 0x45; both lie beyond the 64 tokens
            // and get no name. OPAQUE, 0xC3, fails the same way.
            str name = wbxml_tag_name(page, b < 0x45 ? b : b - content_bit);
            if (name.empty() || static_cast<int>(open_tags.size()) >= wbxml_max_depth) return str();
            out += str("<%s>", format_arg_str(name));
            open_tags.push_back(name);
        }
        if (out.length() > wbxml_max_output) return str();
    }
    // Tags still open get no closing tag. The bytes 45 14 01 give
    // "<Sync><MoreAvailable></MoreAvailable>": the END went to the tag without content, and
    // "</Sync>" is absent.
    return out;
}

str wbxml_text(const str& rendered) {
    if (!rendered.contains_char('&')) return rendered;
    // "&amp;" has to come last. A sent "&lt;" is rendered as "&amp;lt;" and reads back as "&lt;";
    // with "&amp;" replaced first it would end up as "<".
    return rendered.replace_all(str("&lt;"), str("<"))
        .replace_all(str("&gt;"), str(">"))
        .replace_all(str("&amp;"), str("&"));
}

str wbxml_folder_sync_body() {
    str body = request_start();
    body += str('\0', 1);
    // With the zero byte before it, 0x07 switches to page 7. 0x56 and 0x52 are 0x16 and 0x12 with
    // the content bit, FolderSync and SyncKey; the two END bytes below close them.
    body += str("\x07\x56\x52", 3);
    append_inline(body, str("0"));
    body += str("\x01\x01", 2);
    return body;
}

str wbxml_sync_body(const str& sync_key, const str& collection_id) {
    str body = request_start();
    // Page 0 applies from the start, so no switch is needed: Sync, Collections, Collection and
    // SyncKey, each with the content bit.
    body += str("\x45\x5C\x4F\x4B", 4);
    append_inline(body, sync_key);
    // Closes SyncKey and opens CollectionId; 0x52 means that on page 0, but SyncKey on page 7.
    body += str("\x01\x52", 2);
    append_inline(body, collection_id);
    // Closes CollectionId, Collection, Collections and Sync.
    body += str("\x01\x01\x01\x01", 4);
    return body;
}
