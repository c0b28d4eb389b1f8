// saxWrite(state, chunk, handler) of "system": runs the streaming XML
// tokenizer (script/sax_feed.h) over one chunk, calling the handler with
// the event name and its values for every event, and returns the parser
// state as a new object (the object passed in stays as it was).  The state
// travels in script objects only, so its buffers count against the heap
// ceiling; "tags" is read up to `sax_tag_limit` elements.  Handler calls
// are protected: what they return or throw is discarded.  A state that is
// undefined or null, or a chunk that is not a string, throws a TypeError.
// Control half, under ctrl_run_mutex.
#pragma once

#include "duktape.h"

duk_ret_t js_sax_write(duk_context* ctx);
