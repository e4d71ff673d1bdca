#pragma once

// The link's clock: how long the master waits for an answer, how often it asks again, and the
// line's waits that follow from them. The program runs on the defaults; a test of the line may
// set shorter ones before it opens the port, so its timeouts do not cost seconds each.
struct LinkTiming
{
    int replyTimeoutMs = 1000;
    int retries = 1;
    // How long one byte takes on the line, in microseconds: 11 bits (start, 8 data, parity or a
    // second stop bit, stop) at the port's baud rate; 9600 baud unless the port says otherwise.
    int byteTimeUs = 1146;

    // The latest a slow unit's answer comes after it read the request: a unit that has not
    // answered by then is silent, not slow, and owes nothing more. Units three timeouts late
    // answer up to a quarter later still, as their delay varies.
    int slowestAnswerMs() const { return replyTimeoutMs * 4; }
    // The most a unit that owes answers waits after its exchange's first request, however they
    // come: the slowest answer to the request and to each retry, one after the other.
    int maxLateWaitMs() const { return (retries + 1) * slowestAnswerMs(); }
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
