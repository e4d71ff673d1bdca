/*
 * Swaps HOME and XDG_CONFIG_HOME to a fresh temporary folder while the object lives, and puts the
 * saved values back when it is destroyed.
 */
#include "temporaryhome.h"

#include <QDir>
#include <QFile>

TemporaryHome::TemporaryHome()
    : m_home(qgetenv("HOME"))
    , m_config(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    // The folders named in the user's own user-dirs.dirs would otherwise still count.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral(".config"))));
}

TemporaryHome::~TemporaryHome()
{
    qputenv("HOME", m_home);
    // A null array means the variable was unset before, so it is unset again rather than left set
    // to an empty value.
    if (m_config.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", m_config);
    }
}

QString TemporaryHome::folder(const QString &relative, bool make) const
{
    const QDir home(m_dir.path());
    if (make) {
        home.mkpath(relative);
    }
    return QDir(home.filePath(relative)).absolutePath();
}
