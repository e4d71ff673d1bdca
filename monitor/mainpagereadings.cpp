/*
 * Turns the selected device's register answers into what the main page shows: label texts, gauge
 * values, the panel's flow states, curve samples, log rows and fault reports. Until index runs
 * there are no cells, so showFrame and showItem write no label. Each cell caches its last raw
 * value, language and text, so an unchanged reading in the same language does not rewrite its
 * label. Fault codes are kept so that translate can report them again in the new language.
 */
#include "mainpagereadings.h"

#include "curvesink.h"
#include "devicedescription.h"
#include "deviceinformation.h"
#include "deviceselection.h"
#include "devicestatuspanel.h"
#include "logreader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>

namespace {

// The register whose signed value also goes to the device information dialog as the machine state.
constexpr int MachineStateRegister = 0x210;
// The levels of reportFault, as the main window sorts them.
constexpr int AlarmLevel = 0;
constexpr int FaultLevel = 1;

// Labels whose object name starts with this show their value in a large orange span with the unit
// after it in small grey.
const QLatin1String TotalPrefix("lblValueTotal");
// The option label that drives the panel's line mode: a value of 4 sets mode 1, any other sets 0.
const QLatin1String MachineStateLabel("lblValueMachineState");

} // namespace

MainPageReadings::MainPageReadings(DeviceStatusPanel *panel, LogReader *logReader, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_logReader(logReader)
{
    // reportFaultCodes matches codes against this copy only, so rows written to the table later
    // are not seen until loadFaultTable runs again.
    loadFaultTable();
}

void MainPageReadings::loadFaultTable()
{
    // Cleared first, so a reload replaces the rows instead of adding to them; each row becomes a
    // map read by "code", "desc", "desc_en" and "affect".
    m_faults.clear();
    const QVariantList rows = m_logReader->readFaults();
    for (const QVariant &row : rows) {
        m_faults.append(row.toMap());
    }
}

void MainPageReadings::index(const QList<QLabel *> &valueLabels)
{
    m_cells.clear();
    m_cellAt.clear();
    // Labels without an "address" property get no cell. Every other label gets one, even when
    // several share an address.
    for (QLabel *label : valueLabels) {
        const QVariant addressText = label->property("address");
        if (!addressText.isValid()) {
            continue;
        }
        ValueCell cell;
        cell.label = label;
        cell.address = DeviceDescription::hexAddress(addressText.toString());
        cell.len = label->property("len").toInt();
        cell.decoder = RegisterDecoder::fromLabel(label);
        cell.hasOptions = label->property("sel").isValid();
        cell.isTotal = label->objectName().startsWith(TotalPrefix);
        cell.isMachineState = label->objectName() == MachineStateLabel;
        // Only the first label of an address is mapped: labels at 0x200 in cells 3 and 7 give
        // m_cellAt[0x200] = 3, and cell 7 is never written.
        if (!m_cellAt.contains(cell.address)) {
            m_cellAt.insert(cell.address, m_cells.size());
        }
        m_cells.append(cell);
    }
}

bool MainPageReadings::isGauge(int address) const
{
    const int battery = m_panel->batteryAddress();
    const int loadRatio = m_panel->loadRatioAddress();
    // A gauge address below 1 means no gauge, so address 0 never counts as one.
    return (battery >= 1 && address == battery) || (loadRatio >= 1 && address == loadRatio);
}

void MainPageReadings::showFrame(int server, int start, const QVariantList &registers)
{
    const int n = registers.size();
    const QString language = qApp->property("language").toString();
    for (int i = 0; i < m_cells.size(); ++i) {
        ValueCell &cell = m_cells[i];
        const int address = cell.address;
        // The cell must lie wholly inside the frame: with start 0x100 and 10 registers, a cell at
        // 0x108 with len 2 fits (0x10A <= 0x10A), one at 0x109 with len 2 does not.
        if (address == 0 || cell.len < 1 || address < start || address + cell.len > start + n) {
            continue;
        }
        // A register bound to a gauge is the gauge's, shown below; a second label on one
        // register stays as empty as a single read would leave it.
        if (isGauge(address) || m_cellAt.value(address) != i) {
            continue;
        }
        // Only the cell's first register is decoded, even when len is more than 1.
        showCellValue(server, cell, registers.at(address - start).toInt(), language);
    }
}

void MainPageReadings::blank(int first, int count)
{
    // Clears by first address alone, whatever the cell's len. After a clear the label's text no
    // longer matches cell.text, so the next reading is written again.
    for (const ValueCell &cell : qAsConst(m_cells)) {
        if (cell.address >= first && cell.address < first + count) {
            cell.label->clear();
            if (cell.hasOptions && cell.isMachineState) {
                // With the machine-state label blank, the grid path must not keep showing line
                // mode 1.
                m_panel->setLineMode(0);
            }
        }
    }
}

void MainPageReadings::showGauge(int server, int address, const QVariant &value)
{
    // Wrapped in a one-element list, the shape a single-register read arrives in.
    m_panel->setProgressValue(server, address, QVariant(QVariantList{value}));
    feedCurve(server, address, value);
}

void MainPageReadings::showItem(int server, int address, const QVariant &registers)
{
    if (!registers.isValid() || !DeviceSelection::isSet() || !DeviceSelection::current()) {
        return;
    }
    const std::optional<QVariant> first = RegisterDecoder::firstRegister(registers);
    if (!first) {
        return;
    }
    const QVariant &value = *first;

    // Gauges take a value from any server, but only the selected device's value feeds the curve;
    // labels take the selected device's values only.
    if (isGauge(address)) {
        m_panel->setProgressValue(server, address, value);
        if (server == DeviceSelection::currentAddress()) {
            feedCurve(server, address, value);
        }
        return;
    }
    if (server != DeviceSelection::currentAddress()) {
        return;
    }
    const auto at = m_cellAt.constFind(address);
    if (at == m_cellAt.cend()) {
        return;
    }
    showCellValue(server, m_cells[*at], value.toInt(), qApp->property("language").toString());
}

void MainPageReadings::showCellValue(int server, ValueCell &cell, int raw, const QString &language)
{
    const RegisterDecoder &decoder = cell.decoder;
    // The signed value drives the PV and load status and the machine state; the scaled value gives
    // the text, the battery status and the curve sample.
    const int value = decoder.signedValue(raw);
    const float v = decoder.scaled(raw);
    feedCurve(server, cell.address, QVariant(double(v)));

    QLabel *label = cell.label;
    // The label may have been cleared since (another device, silence): then it is written
    // again even for the same reading.
    const bool unchanged =
        cell.shown && raw == cell.raw && language == cell.language && label->text() == cell.text;
    if (!unchanged) {
        QString text = decoder.numberText(v);
        if (cell.hasOptions) {
            // Kept to name the option again in another language.
            label->setProperty("shownValue", double(v));
            text = decoder.optionText(text, language);
        }
        QString shown;
        // An empty format leaves shown empty, and the label is cleared.
        if (!decoder.format().isEmpty()) {
            if (cell.isTotal) {
                shown = QStringLiteral("<span style=\"font-size:20pt;font-weight:600; "
                                       "color:#e18116;\">%1&nbsp;</span><span "
                                       "style=\"font-size:10pt; color:#999999;\">%2</span>")
                            .arg(text.toHtmlEscaped(), decoder.unit().toHtmlEscaped());
            } else {
                shown = decoder.withUnit(text);
            }
        }
        if (shown.isEmpty()) {
            label->clear();
        } else if (label->text() != shown) {
            label->setText(shown);
        }
        cell.shown = true;
        cell.raw = raw;
        cell.language = language;
        // The label's actual text is cached, so the comparison above notices any later clear.
        cell.text = label->text();
    }
    if (cell.hasOptions && cell.isMachineState) {
        m_panel->setLineMode(int(v) == 4 ? 1 : 0);
    }

    const int address = cell.address;
    if (address == MachineStateRegister) {
        if (DeviceInformation *dialog = m_panel->informationDialog()) {
            dialog->setMachineState(value);
        }
    }
    // PV and load are only on or off; the battery takes the sign of the scaled value, so v = -2.5
    // gives -1 and v = 0 gives 0.
    if (address == m_panel->pvStatusAddress()) {
        m_panel->setPvStatus(value > 0 ? 1 : 0);
    } else if (address == m_panel->batteryStatusAddress()) {
        m_panel->setBatteryStatus(v < 0 ? -1 : (v > 0 ? 1 : 0));
    } else if (address == m_panel->loadStatusAddress()) {
        m_panel->setLoadStatus(value > 0 ? 1 : 0);
    }
}

void MainPageReadings::feedCurve(int server, int address, const QVariant &value)
{
    // Without a curve sink, or for an address it does not track, the value goes nowhere.
    if (m_curve && m_curve->isTracked(address)) {
        m_curve->appendValue(server, address, value);
    }
}

void MainPageReadings::takeLogText(int server, const QVariantList &registers)
{
    // Zero and control bytes are padding, never text: a NUL must not reach table Log.
    const QString text = RegisterDecoder::pairText(registers);
    // A text equal to the last one stored is not inserted again, so polling an unchanged log text
    // adds a single row.
    if (!text.isEmpty() && text != m_lastLogText) {
        m_lastLogText = text;
        m_logReader->insertLog(server, QDateTime::currentDateTime(), text);
    }
}

void MainPageReadings::takeFaultCodes(const QVariantList &codes)
{
    m_faultCodes = codes;
    reportFaultCodes();
}

void MainPageReadings::reportFaultCodes()
{
    const QVariantList list = m_faultCodes;
    // Two empty reports per level come first, even when every code is 0.
    emit reportFault(AlarmLevel, QString());
    emit reportFault(AlarmLevel, QString());
    emit reportFault(FaultLevel, QString());
    emit reportFault(FaultLevel, QString());
    const bool english = qApp->property("language").toString() == QLatin1String("en");
    for (const QVariant &reg : list) {
        const int code = reg.toInt();
        // A zero register carries no code.
        if (code == 0) {
            continue;
        }
        // Padded to two digits: code 5 gives "05", code 123 stays "123".
        const QString number = QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
        // Without its text (no row, or table fault unreadable) the code is still told.
        bool known = false;
        // The first row with a matching code wins; its "affect" column picks the level.
        for (const QVariantMap &fault : qAsConst(m_faults)) {
            if (fault.value(QStringLiteral("code")).toInt() != code) {
                continue;
            }
            const QString description =
                fault.value(english ? QStringLiteral("desc_en") : QStringLiteral("desc"))
                    .toString();
            // A fault that switches the output off belongs under "Fault:"; everything else
            // the unit reports is a warning, under "Alarm:".
            const bool stopsOutput =
                fault.value(QStringLiteral("affect")).toString() == QLatin1String("Y");
            const int level = stopsOutput ? FaultLevel : AlarmLevel;
            emit reportFault(level, QStringLiteral("%1:%2").arg(number, description));
            known = true;
            break;
        }
        if (!known) {
            // Whether it stops the output is not known: it goes where it is seen first.
            emit reportFault(FaultLevel, QStringLiteral("%1:%2").arg(number, tr("unknown fault")));
        }
    }
}

void MainPageReadings::translate(const QList<QLabel *> &valueLabels, bool retellFaults)
{
    // Only when codes have been taken; otherwise nothing is reported again.
    if (retellFaults && !m_faultCodes.isEmpty()) {
        reportFaultCodes();
    }
    const QString language = qApp->property("language").toString();
    for (QLabel *label : valueLabels) {
        const QVariant shown = label->property("shownValue");
        // Only option labels that show text and hold a stored value are renamed. The name comes
        // from shownValue, stored when the value was shown, and no register is read again.
        if (label->text().isEmpty() || !shown.isValid() || !label->property("sel").isValid()) {
            continue;
        }
        const RegisterDecoder decoder = RegisterDecoder::fromLabel(label);
        if (!decoder.format().isEmpty()) {
            const float v = float(shown.toDouble());
            label->setText(decoder.withUnit(decoder.optionText(decoder.numberText(v), language)));
        }
    }
}
