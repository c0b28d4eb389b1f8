/*
 * Nested scopes save and restore one shared mark, so the innermost living one decides.
 */
#include "script/guarded_work.h"

namespace {

bool guarded_now = false;

}  // namespace

bool js_work_is_guarded() { return guarded_now; }

js_guarded_work::js_guarded_work(bool guarded) : outer(guarded_now) { guarded_now = guarded; }

js_guarded_work::~js_guarded_work() { guarded_now = outer; }
