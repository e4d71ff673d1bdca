/*
 * Keeps the reply timeout and retry count in process-wide atomics seeded from LinkTiming's
 * defaults; byteTimeUs is not kept, so current() returns its default.
 */
#include "linktiming.h"

#include <atomic>

namespace {

std::atomic<int> g_replyTimeoutMs{LinkTiming().replyTimeoutMs};
std::atomic<int> g_retries{LinkTiming().retries};

} // namespace

LinkTiming LinkTiming::current()
{
    LinkTiming timing;
    timing.replyTimeoutMs = g_replyTimeoutMs.load();
    timing.retries = g_retries.load();
    return timing;
}

void LinkTiming::set(const LinkTiming &timing)
{
    g_replyTimeoutMs = timing.replyTimeoutMs;
    g_retries = timing.retries;
}
