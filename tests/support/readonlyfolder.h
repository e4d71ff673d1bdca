#pragma once

#include <QFileDevice>
#include <QString>

// Makes a folder read-only to this process for as long as it lives: by its permissions for an
// ordinary user, and by a read-only bind mount over it for root, whom permissions do not stop.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Whether a file can no longer be made in the folder.
    bool isValid() const { return m_valid; }
    // Why not.
    QString refusal() const { return m_refusal; }

private:
    bool writable() const;

    QString m_path;
    QFileDevice::Permissions m_before;
    bool m_mounted = false;
    bool m_valid = false;
    QString m_refusal;
};
