#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class FixtureConnection;

// The application folder of one curve test: its own data.db3 built from deploy/data.sql,
// a folder "xml" with the files the test writes, and a connection of the test's own to
// lay out and check rows of the table Curve. Points AppFolder at itself and back.
class CurveFolder
{
public:
    CurveFolder();
    ~CurveFolder();
    CurveFolder(const CurveFolder &) = delete;
    CurveFolder &operator=(const CurveFolder &) = delete;

    // Empty when the folder stands, else what went wrong.
    QString error() const { return m_error; }
    QString path() const;
    QString filePath(const QString &relative) const;

    // Writes xml/<name>; false when it cannot be written.
    bool writeXml(const QString &name, const QByteArray &content);
    // Copies the installed deploy/xml/<name>.
    bool installXml(const QString &name);
    // Copies the installed curve.xml with its 5 s "showInterval" shortened to this.
    bool installCurveXml(int showIntervalMs);
    void removeXml(const QString &name);

    FixtureConnection &db();
    // One row of Curve; "status" is left to the table's default.
    bool insertCurve(const QString &tm, int address, int device, double value, const QString &rcdtm,
                     const QString &ename = QString(), const QString &cname = QString());
    // Switches the file to a rollback journal, where an exclusive lock keeps readers out (with
    // WAL no writer does) and every committed row sits in the file itself.
    bool useRollbackJournal();
    // Zeroes, in the file itself, the one page that holds `marker` (a text stored once, in a
    // row), so a read meets the damage where it reaches that row and not before. False when
    // the marker does not stand on exactly one page.
    bool corruptPageHolding(const QByteArray &marker);
    // Rows of Curve ordered by id, each with every column.
    QList<QVariantMap> curveRows(const QString &where = QString(), const QVariantList &values = {});
    int curveCount(const QString &where = QString(), const QVariantList &values = {});

private:
    QTemporaryDir m_dir;
    QString m_error;
    std::unique_ptr<FixtureConnection> m_db;
};

// The workbook as openpyxl reads it: {"cells": {"A1": ["str", "sequence"], ...}, "widths"};
// empty when it could not be read.
QJsonObject openpyxlRead(const QString &file);

// A curve.xml of the given groups, each a <group> body.
QByteArray curveXml(const QList<QByteArray> &groups);
// One item of a group.
QByteArray curveItem(const QString &address, const QByteArray &extra = QByteArray());
