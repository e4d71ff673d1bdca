#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// The serial settings of xml/communication.xml, shared by the window and the device thread.
// The file is read once per change of it, not at every opening of the port or listing of the
// ports, and never when it is larger than a settings file can sensibly be: a file of
// megabytes would hold the window while it is parsed.
class CommSettings
{
public:
    static constexpr qint64 MaxFileBytes = 64 * 1024;

    // The entries as last read, read again first when the file changed since. Null when the
    // file is missing, too large, not XML or holds no entry; for a file too large `failure`
    // names the file and why, and is empty otherwise. Callable from any thread.
    static std::shared_ptr<const QVariantMap> current(QString *failure = nullptr);

    // Why these settings cannot open a port, naming the file and the setting; empty when
    // every value present is one this system's serial ports can take (SerialRules, which
    // also gives the values the port is set to). A setting that is absent is left as the
    // port has it.
    static QString problem(const QVariantMap &settings);

    // How often the file has been read since the program started; for the tests that hold
    // the reading to changes of the file.
    static int fileReads();

    static QString filePath();
};
