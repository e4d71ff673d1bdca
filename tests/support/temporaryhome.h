#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// An empty home folder for the user while it lives, so what the program finds there (the
// documents folder) is what the test made; the user's own home and settings come back after.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The absolute path of `relative` inside the home folder, made when `make` is set.
    QString folder(const QString &relative, bool make = false) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
};
