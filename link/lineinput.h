#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QIODevice;
class QSerialPort;
class QSocketNotifier;

// The line's input as the link's thread takes it in. At 9600 baud a unit's answer comes a byte
// a millisecond, and the serial port wakes its thread for every byte it can read: some 85
// wake-ups for one answer of 40 registers, each a pass of the event loop and a wake-up in the
// kernel. While an exchange is out, its answer's bytes gather where the system keeps them
// instead: the port reads the first bytes of whatever comes, then stops watching the line until
// as many can have come as the master needs next (the shortest answer, at which a refusal is
// whole, then the rest of the answer asked for), when the line is looked at and what came is
// read. A frame that stops short, or another unit's, is read once the line was seen without new
// bytes for a while, and heard byte by byte from there; so is an answer still coming shortly
// before the master's timeout, which must not give up on bytes that came.
//
// The port's own read notifier is switched off meanwhile, where it has one (a serial port of a
// Unix system); elsewhere every byte wakes the thread as before.
class LineInput : public QObject
{
public:
    // What a look at the line found.
    enum class Look {
        Quiet,    // nothing came since the last look or read
        Unread,   // bytes came that the master reads next
        Gathered, // bytes came since the last look, and gather on
        Held,     // bytes sit, and the frame they began may still go on
    };

    explicit LineInput(QObject *parent = nullptr);

    // The line's input; a serial port's bytes may gather.
    void watch(QIODevice *input);
    QIODevice *device() const { return m_input; }

    // Bytes that came and that nobody read yet, in the device's buffer or the system's.
    qint64 pending() const;
    // Times the master read bytes from the line since the port was opened.
    int reads() const { return m_reads; }

    // An exchange went out whose answer is `answerBytes` long on a line of `byteTimeUs` a byte,
    // and that the master gives up `replyTimeoutMs` after each sending of its request.
    void exchangeOut(int answerBytes, int byteTimeUs, int replyTimeoutMs);
    // The master read bytes while the exchange was out and the answer is not through: they
    // gather on until it can be. Returns when to look at the line, in milliseconds: the time
    // the bytes the master needs next take at the least; 0 while every byte is heard as it
    // comes.
    int readDuringExchange();
    // Looks at the line: the bytes the master needs next, or a quiet with bytes sitting, have
    // the port read them now.
    Look look();
    // The exchange is over: every byte is heard as it comes, as stray bytes are.
    void exchangeEnded();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Bytes waiting in the system's buffer.
    int queued() const;
    // The serial port's own read notifier, watched to count what the master reads.
    bool findNotifier();
    // Stops or resumes the port's own reading.
    void gather(bool on);
    void heardEachByte();
    // When the bytes the master needs next can all have come.
    int lookIn() const;

    QPointer<QIODevice> m_input;
    QPointer<QSerialPort> m_port;
    QPointer<QSocketNotifier> m_notifier;
    int m_reads = 0;

    // The answer of the exchange that is out, while its bytes may gather.
    int m_answerBytes = 0;
    int m_byteTimeUs = 0;
    int m_replyTimeoutMs = 0;
    QElapsedTimer m_clock;
    // When the master last sent the request, and when bytes were last seen coming.
    qint64 m_writtenAt = 0;
    qint64 m_grewAt = 0;
    // Bytes the master read since the exchange went out.
    int m_read = 0;
    // The port's reading is off until the master can have the bytes it needs next.
    bool m_gathering = false;
    int m_wanted = 0;
    // Bytes seen waiting at the last read or look.
    int m_seen = 0;
};
