#pragma once

// The link's clock: how long the master waits for an answer, how often it asks again, and the
// line's waits that follow from them. The program runs on the defaults; a test of the line may
// set shorter ones before it opens the port, so its timeouts do not cost seconds each.
struct LinkTiming
{
    int replyTimeoutMs = 1000;
    int retries = 1;

    // The latest a slow unit's first answer comes after its request: a unit that has not
    // answered by then is silent, not slow, and owes nothing more.
    int slowestAnswerMs() const { return replyTimeoutMs * 16 / 5; }
    // What a slow unit's answers may come later than its delay says: the frames' own time on
    // the wire and the unit's own unevenness.
    int answerMarginMs() const { return replyTimeoutMs / 4 + 50; }
    // The most a unit that owes answers waits after its exchange, however they come.
    int maxLateWaitMs() const { return replyTimeoutMs * 5; }
    // A user command that other work kept off the line this long is given up and said so. The
    // time its own unit's earlier commands take does not count: a run to a slow unit completes.
    int commandDeadlineMs() const { return replyTimeoutMs * 10; }
    // The longest from the end of a command's previous exchange to its own result: the line
    // held by other work up to its deadline, its unit's wait for owed answers, then the
    // exchange with every retry, each up to a timeout for the request and one for the answer.
    int answersWithinMs() const
    {
        return commandDeadlineMs() + maxLateWaitMs() + (retries + 1) * 2 * replyTimeoutMs;
    }

    // What the link uses from its next port opening on; callable from any thread.
    static LinkTiming current();
    static void set(const LinkTiming &timing);
};
