#pragma once

#include <QString>
#include <QTemporaryDir>

// A small file system of the test's own (tmpfs), which the test fills to the last byte
// to see what the program does on a full disk. Mounting needs root; without it the
// disk is not valid and the test skips.
class FullDisk
{
public:
    // `kilobytes` is the size of the file system.
    explicit FullDisk(int kilobytes = 256);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isValid() const { return m_mounted; }
    // Why it could not be mounted.
    QString refusal() const { return m_refusal; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const;

    // Takes every free byte with a filler file; false when the disk still takes more.
    bool fill();
    // Gives the room back.
    void release();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_refusal;
};
