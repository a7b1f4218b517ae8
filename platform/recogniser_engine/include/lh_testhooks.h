/*
 * Test hooks of the recogniser engine: present only in the test variant
 * library (recogniser_engine_testhooks, built with LH_TESTHOOKS defined).
 *
 * Trace: every engine call is recorded as one line
 *   "<function>(<arguments>) = <status>"
 * Faults: a rule names a function by its exact name (e.g. "lh_RecAddCtx")
 * and the Nth call of it (counted from 1 from the moment the rule is set;
 * 0 means every call). The call then returns the chosen status without
 * doing anything, or does its work and then answers with a chosen out-value.
 */
#ifndef LH_TESTHOOKS_H
#define LH_TESTHOOKS_H

#include "lh.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of out-value that a rule can force. */
#define LH_TEST_OUT_NULLOBJ 1 /* the created or borrowed object is empty */
#define LH_TEST_OUT_STATE 2   /* lh_StateGetState answers the given state */
#define LH_TEST_OUT_ANSWER 3  /* the 32-bit answer (flag, Sem3 answer, ...) */

/* Clears every rule, the trace and the call counters. */
void lh_TestReset(void);

/* Turns the trace on or off (off after lh_TestReset). */
void lh_TestTraceEnable(LH_BOOL bEnable);
size_t lh_TestTraceCount(void);
/* Line i of the trace (from 0), or NULL. Valid until the next engine call. */
const char *lh_TestTraceLine(size_t i);

/* Calls of a function since the last lh_TestReset (counted always). */
size_t lh_TestCallCount(const char *szFunction);

/* The nth call of szFunction (0: every call) returns status, doing nothing. */
void lh_TestFailCall(const char *szFunction, size_t nth, LH_ERROR status);

/* The nth call of szFunction (0: every call) runs and then answers with
 * the given out-value of the given kind. */
void lh_TestSetOutValue(const char *szFunction, size_t nth, int kind, LH_U64 value);

/* Live engine objects and components made through the heap interfaces
 * (for leak checks). */
size_t lh_TestLiveObjects(void);

#ifdef __cplusplus
}
#endif

#endif /* LH_TESTHOOKS_H */
