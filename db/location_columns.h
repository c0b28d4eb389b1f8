// The columns of a "locations" row that describe the place: the civic
// address with its optional coordinates, in the order in which the pages,
// the REST resource, the notices and the scripts give them.
#pragma once

constexpr const char* location_text_columns[] = {"name",  "comment", "street",  "apartment", "city",
                                                 "state", "zip",     "country", "latitude",  "longitude"};
