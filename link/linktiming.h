#pragma once

// The link's clock: how long the master waits for an answer, how often it asks again, and the
// line's waits that follow from them. The program runs on the defaults; a test of the line may
// set shorter ones before it opens the port, so its timeouts do not cost seconds each.
struct LinkTiming
{
    int replyTimeoutMs = 1000;
    int retries = 1;

    // After an exchange that needed its retry or ended late: covers the duplicate answer, which
    // comes about one reply timeout after the first.
    int lateQuietMs() const { return replyTimeoutMs * 3 / 2; }
    // After an exchange that got no answer at all.
    int timeoutQuietMs() const { return replyTimeoutMs * 6 / 5; }
    // Bytes that arrive while nothing is out put off the late units by this much.
    int strayQuietMs() const { return replyTimeoutMs * 3 / 2; }
    // The most a late unit waits after its exchange, however much strays in meanwhile.
    int maxLateWaitMs() const { return replyTimeoutMs * 4; }
    // A user command that could not go out within this time is given up and said so: ten
    // timeouts cover a queue of writes to a unit that needs its retry behind another.
    int commandDeadlineMs() const { return replyTimeoutMs * 10; }
    // The longest from a write's request to its result: its deadline in the queue, a late
    // unit's wait before it, then the exchange with every retry, each up to a timeout for the
    // request and one for the answer.
    int answersWithinMs() const
    {
        return commandDeadlineMs() + maxLateWaitMs() + (retries + 1) * 2 * replyTimeoutMs;
    }

    // What the link uses from its next port opening on; callable from any thread.
    static LinkTiming current();
    static void set(const LinkTiming &timing);
};
