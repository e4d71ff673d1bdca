/*
 * Builds the register writes for a workbook import and lists what stops or limits it. make first
 * has readWorkbook run a WorkbookReader on a low-priority thread, waiting in a local event loop so
 * the window keeps handling events. It then turns the reader's status into a single message and
 * stops unless the status is Ok. Each row's address becomes a register, the register is matched to
 * an input of the page, duplicates are refused, and the cell is converted into a ParameterWrite.
 * The plan puts the input password first, and make succeeds only when the problem list is empty at
 * the end.
 */
#include "importplan.h"

#include "parametercell.h"
#include "parameterinputs.h"
#include "parametervalue.h"
#include "workbookreader.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QMap>
#include <QThread>

ImportPlan::ImportPlan(const ParameterInputs *inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(inputs)
{
}

ImportPlan::~ImportPlan()
{
    // The reader gives up at its next chunk of the file when asked.
    if (m_thread) {
        // m_thread is a QPointer, so a thread already deleted is skipped. The three calls stop the
        // reader and block until its thread has ended, before the thread is destroyed as a child
        // of this object.
        m_thread->requestInterruption();
        m_thread->quit();
        m_thread->wait();
    }
}

bool ImportPlan::readWorkbook(const QString &fileName, ParameterWorkbook::Status *status,
                              QList<ParameterWorkbook::Row> *rows, int *at)
{
    // self shows afterwards whether this object outlived the nested event loop, in which any event
    // handler may destroy it.
    const QPointer<ImportPlan> self(this);
    auto *thread = new QThread(this);
    // The reader gets the page's input count; the TooManyParameterRows message below quotes the
    // same count.
    auto *reader = new WorkbookReader(fileName, m_inputs->inputs().size());
    // The reader has no parent so that it can move to the thread; the finished connection deletes
    // it.
    reader->moveToThread(thread);
    // m_thread lets the destructor stop this thread. The status starts as Stopped, so a wait that
    // ends without a result never counts as Ok.
    m_thread = thread;
    *status = ParameterWorkbook::Status::Stopped;

    QEventLoop loop;
    // The lambda captures the out-parameters and the loop by reference. This holds because they
    // outlive exec, and the loop is the connection's context.
    connect(reader, &WorkbookReader::readDone, &loop,
            [&](ParameterWorkbook::Status read, const QList<ParameterWorkbook::Row> &readRows,
                int readAt) {
                *status = read;
                *rows = readRows;
                *at = readAt;
                loop.quit();
            });
    // The page going ends the wait after the destructor stopped the thread.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(thread, &QThread::started, reader, &WorkbookReader::doRead);
    connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
    // exec blocks this call but keeps dispatching events, so user actions run meanwhile, including
    // ones that destroy this object.
    loop.exec();
    return !self.isNull();
}

bool ImportPlan::make(const QString &fileName, QList<ParameterWrite> *plan, QList<RowLine> *skipped,
                      QStringList *problems)
{
    QList<ParameterWorkbook::Row> rows;
    ParameterWorkbook::Status status = ParameterWorkbook::Status::Stopped;
    int at = 0;
    if (!readWorkbook(fileName, &status, &rows, &at)) {
        return false;
    }
    // Every status but Ok ends the import with exactly one problem and no plan; Stopped is
    // reported as an unreadable file.
    switch (status) {
    case ParameterWorkbook::Status::Unreadable:
    case ParameterWorkbook::Status::Stopped:
        problems->append(tr("The file is not an Excel workbook that can be read."));
        return false;
    case ParameterWorkbook::Status::TooManyRows:
        problems->append(tr("The workbook has more than %1 rows; a parameter workbook has one row "
                            "per parameter, far fewer.")
                             .arg(ParameterWorkbook::MaxSheetRows));
        return false;
    case ParameterWorkbook::Status::TooLarge:
        problems->append(tr("The workbook unpacks to more than %1 MB in one part; a parameter "
                            "workbook is far smaller.")
                             .arg(ParameterWorkbook::MaxPartBytes / (1024 * 1024)));
        return false;
    case ParameterWorkbook::Status::NotParameterSheet:
        problems->append(tr("The workbook holds no parameter list: the first row of its sheet "
                            "lacks the columns \"*Address\" and \"*Value\"."));
        return false;
    case ParameterWorkbook::Status::BlankRow:
        problems->append(tr("Row %1 is empty, but parameter rows follow it: a parameter workbook "
                            "has no empty rows between its parameters.")
                             .arg(at));
        return false;
    case ParameterWorkbook::Status::ValueWithoutAddress:
        problems->append(tr("Row %1 has a value but no address: it cannot be told which "
                            "parameter the value is for.")
                             .arg(at));
        return false;
    case ParameterWorkbook::Status::TooManyParameterRows:
        problems->append(tr("The workbook has %1 parameter rows, more than the %2 parameters of "
                            "this page: row %3 and those after it have none to go to.")
                             .arg(rows.size())
                             .arg(m_inputs->inputs().size())
                             .arg(at));
        return false;
    case ParameterWorkbook::Status::NoParameterRows:
        problems->append(tr("The workbook has no parameter rows: nothing to import."));
        return false;
    case ParameterWorkbook::Status::Ok:
        break;
    }

    // For example, row 7 of the input "Max power" gives "Row 7 (Max power)".
    const auto rowLabel = [](const ParameterWorkbook::Row &row, const QString &name) {
        return tr("Row %1 (%2)").arg(row.row).arg(name);
    };
    const auto problem = [&](const ParameterWorkbook::Row &row, const QString &name,
                             const QString &reason) {
        problems->append(tr("%1: %2").arg(rowLabel(row, name), reason));
    };
    // A skipped row only goes to skipped and the import goes on; a problem makes make return
    // false.
    const auto skip = [&](const ParameterWorkbook::Row &row, const QString &name,
                          const QString &reason) {
        skipped->append({row.row, tr("%1: %2").arg(rowLabel(row, name), reason)});
    };

    QList<ParameterWrite> passwords;
    QList<ParameterWrite> others;
    // The first row of each register: a second one (E00B and e00b, a copied row) leaves it
    // unclear which value the user meant.
    QMap<int, int> firstRows;
    for (const ParameterWorkbook::Row &row : qAsConst(rows)) {
        // As the page binds its inputs: an export writes the address as parameter.xml has
        // it, 0x0211 or 00E014 as well as E014, and the row finds its input again.
        const int reg = ParameterValue::registerNumber(row.address);
        if (reg < 0) {
            skip(row, row.address,
                 tr("skipped, the address is not a register number as parameter.xml writes it "
                    "(hexadecimal, such as E014)."));
            continue;
        }
        QWidget *input = m_inputs->inputOfRegister(reg);
        if (!input) {
            skip(row, row.address, tr("skipped, no parameter on this page has this address."));
            continue;
        }
        const QString name = m_inputs->nameOf(input);
        if (firstRows.contains(reg)) {
            // The register is shown as at least four upper-case hex digits: 0x211 as "0211",
            // 0xE00B as "E00B".
            problem(row, name,
                    tr("a second row for register %1 (the first is row %2)")
                        .arg(QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                        .arg(firstRows.value(reg)));
            continue;
        }
        // The register is claimed before its value is checked, so a later row for it is a
        // duplicate even when this row's value fails.
        firstRows.insert(reg, row.row);
        if (m_inputs->isPassword(input)) {
            // An empty password cell is how an exported workbook comes: no password is set.
            const QString text = ParameterCell::cellText(row.value);
            if (text.isEmpty()) {
                continue;
            }
            quint16 value = 0;
            // Text that is not a number, or that lies outside 0..65535, fails here.
            if (!ParameterValue::passwordRegister(text, &value)) {
                problem(row, name, tr("the password must be a number from 0 to 65535"));
                continue;
            }
            ParameterWrite write(input, reg, {value}, rowLabel(row, name));
            write.row = row.row;
            // The write keeps the trimmed text rather than the number.
            write.value = text.trimmed();
            // The input password opens the unit for the writes after it.
            if (input == m_inputs->special().password) {
                passwords.prepend(write);
            } else {
                others.append(write);
            }
            continue;
        }
        QVariant value;
        // Each verdict other than Ok records one problem and adds no write for the row.
        switch (ParameterCell::cellValue(input, row.value, &value)) {
        case ParameterCell::Verdict::Ok: {
            ParameterWrite write(input, reg, ParameterValue::registersOfValue(input, value),
                                 rowLabel(row, name));
            write.row = row.row;
            write.value = value;
            others.append(write);
            break;
        }
        case ParameterCell::Verdict::NotANumber:
            problem(row, name, tr("not a number"));
            break;
        case ParameterCell::Verdict::OutOfRange:
            problem(row, name, tr("outside the allowed range"));
            break;
        case ParameterCell::Verdict::NoSuchOption:
            problem(row, name, tr("not one of the choices"));
            break;
        case ParameterCell::Verdict::NotADateTime:
            problem(row, name, tr("not a date and time"));
            break;
        case ParameterCell::Verdict::DoesNotFit:
            problem(row, name, tr("the value does not fit its register"));
            break;
        }
    }
    *plan = passwords + others;
    return problems->isEmpty();
}
