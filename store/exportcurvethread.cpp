#include "exportcurvethread.h"

#include "curvedescription.h"
#include "logreader.h"
#include "xlsxdocument.h"
#include "xlsxformat.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>

namespace {

bool empty(const QVariant &cell)
{
    return !cell.isValid() || cell.isNull();
}

// Register address to the decimals its curve item gives, for values stored before they
// were kept as decimals.
QHash<int, int> itemDecimals()
{
    QHash<int, int> decimals;
    const CurveDescription description = CurveDescription::read();
    for (const CurveDescription::Group &group : description.groups) {
        for (const QVariantMap &item : group.items) {
            const int address =
                CurveDescription::hexAddress(item.value(QStringLiteral("address")).toString());
            if (CurveDescription::hasAddress(item) && !decimals.contains(address)) {
                decimals.insert(address, CurveDescription::rateDecimals(item));
            }
        }
    }
    return decimals;
}

// A stored value as the decimal it stands for.
QVariant cellValue(const QVariantMap &sample, const QHash<int, int> &decimals)
{
    const QVariant value = sample.value(QStringLiteral("value"));
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || value.isNull()) {
        return value;
    }
    return CurveDescription::decimalValue(
        number, decimals.value(sample.value(QStringLiteral("address")).toInt(), -1));
}

} // namespace

ExportCurveThread::ExportCurveThread() = default;

ExportCurveThread::~ExportCurveThread() = default;

void ExportCurveThread::doExport()
{
    // Whatever the way out, the panel hears how it ended and the thread ends, so the
    // button never stays on "Exporting...".
    const QString failure = writeBook();
    emit exportCompleted(!failure.isEmpty(), failure);
    QThread::currentThread()->exit(0);
}

QString ExportCurveThread::writeBook()
{
    if (m_fileName.isEmpty() || m_device < 0) {
        return tr("No file or no device was given.");
    }
    const QString nameKey =
        m_language == QLatin1String("cn") ? QStringLiteral("cname") : QStringLiteral("ename");
    QThread *thread = QThread::currentThread();

    QXlsx::Document book;
    book.addSheet();
    LogReader store(nullptr, QStringLiteral("ExportCurveThread"));
    const QXlsx::Format format;
    book.write(1, 1, tr("sequence"), format);
    book.write(1, 2, tr("device"), format);

    int row = 2;
    if (thread->isInterruptionRequested()) {
        return tr("The export was stopped.");
    }
    if (m_device != 0) {
        QString readFailure;
        const QList<QVariantMap> samples = store.readCurveHistory(m_device, false, &readFailure);
        if (thread->isInterruptionRequested()) {
            return tr("The export was stopped.");
        }
        // Part of a day written as the day, or a day that could not be read told as one
        // without samples, would each be a failure passed off as something else.
        if (!readFailure.isEmpty()) {
            return readFailure;
        }
        const auto nameOf = [&nameKey](const QVariantMap &sample) {
            return sample.value(nameKey).toString();
        };

        const QHash<int, int> decimals = itemDecimals();
        QStringList columns{tr("time")};
        book.write(1, 3, columns.first(), format);
        for (int i = 0; i < samples.size() && i < HeaderSamples; ++i) {
            const QString name = nameOf(samples.at(i));
            if (!columns.contains(name)) {
                columns.append(name);
                book.write(1, columns.size() + 2, name, format);
            }
        }
        if (columns.size() == 1) {
            return tr("Device %1 has no samples to export.").arg(m_device);
        }

        // Each column takes the oldest sample of its name not taken yet; a queue per name
        // keeps that linear in the number of samples.
        QHash<QString, QList<int>> queues;
        for (int i = 0; i < samples.size(); ++i) {
            const QString name = nameOf(samples.at(i));
            if (columns.contains(name)) {
                queues[name].append(i);
            }
        }
        for (;;) {
            QVector<QVariant> cells(columns.size());
            for (int column = 0; column < columns.size(); ++column) {
                QList<int> &queue = queues[columns.at(column)];
                if (queue.isEmpty()) {
                    continue;
                }
                const QVariantMap &sample = samples.at(queue.takeFirst());
                cells[column] = cellValue(sample, decimals);
                if (column == 1) {
                    const QDateTime time =
                        QDateTime::fromString(sample.value(QStringLiteral("rcdtm")).toString(),
                                              QStringLiteral("yyyyMMddhhmmss"));
                    cells[0] = time.isValid()
                                   ? QVariant(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                                   : QVariant();
                }
            }
            if (std::any_of(cells.cbegin(), cells.cend(), empty)) {
                break;
            }
            book.write(row, 1, row - 1, format);
            book.write(row, 2, m_device, format);
            for (int column = 0; column < cells.size(); ++column) {
                book.write(row, column + 3, cells.at(column), format);
            }
            ++row;
            if (thread->isInterruptionRequested()) {
                return tr("The export was stopped.");
            }
        }
    }
    book.setColumnWidth(3, 20.0);
    QString failure;
    if (!book.saveAs(m_fileName, &failure)) {
        return failure;
    }
    return QString();
}
