/*
 * Converts between parameter inputs and workbook cells. exportText writes an input's value as
 * text: a choice as the "no" of its option, and a date and time with seconds. cellValue checks an
 * imported cell, branching on ParameterValue::kindOf. It tests the value first against the input's
 * own limits and then against its register through ParameterValue. It returns the value in the
 * form the input kind takes: an option index, a QDateTime, text, an int or a rounded double.
 */
#include "parametercell.h"

#include "parametervalue.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariantMap>

#include <cmath>

namespace {

using Kind = ParameterValue::Kind;

// The key of the option number in the QVariantMap that each combo item holds under Qt::UserRole;
// exportText writes it and optionByNo matches it.
const QString OptionNoKey = QStringLiteral("no");
// The unit's clock keeps its seconds in a workbook, though the page shows only the minutes: a
// workbook imported back must set the clock it was made from.
const QString ClockFormat = QStringLiteral("yyyy/MM/dd hh:mm:ss");

// Only integer, double and string cells count, a string after trimming; any other type, unparsable
// text or a non-finite result such as an infinity fails.
bool cellNumber(const QVariant &cell, double *number)
{
    bool ok = false;
    switch (cell.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        *number = cell.toDouble(&ok);
        break;
    case QMetaType::QString:
        *number = cell.toString().trimmed().toDouble(&ok);
        break;
    default:
        return false;
    }
    return ok && std::isfinite(*number);
}

// The option whose "no" equals the text; -1 when none does.
int optionByNo(const QComboBox *combo, const QString &no)
{
    // The first option with a matching number wins.
    for (int i = 0; i < combo->count(); ++i) {
        const QVariantMap option = combo->itemData(i, Qt::UserRole).toMap();
        if (option.contains(OptionNoKey) && option.value(OptionNoKey).toString() == no) {
            return i;
        }
    }
    return -1;
}

} // namespace

// An integer cell 5 gives "5". A double 2.5 gives "2.5" and 3.0 gives "3". Fifteen significant
// digits keep a double such as 0.1 from showing binary noise.
QString ParameterCell::cellText(const QVariant &cell)
{
    switch (cell.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(cell.toLongLong());
    case QMetaType::Double:
        return QString::number(cell.toDouble(), 'g', 15);
    default:
        return cell.toString().trimmed();
    }
}

QString ParameterCell::exportText(const QWidget *input)
{
    switch (ParameterValue::kindOf(input)) {
    case Kind::Choice: {
        const auto *combo = static_cast<const QComboBox *>(input);
        // A combo with no selection exports an empty cell.
        if (combo->currentIndex() < 0) {
            return QString();
        }
        return combo->currentData(Qt::UserRole).toMap().value(OptionNoKey).toString();
    }
    case Kind::DateTime: {
        return static_cast<const QDateTimeEdit *>(input)->dateTime().toString(ClockFormat);
    }
    case Kind::Text:
        return static_cast<const QLineEdit *>(input)->text();
    case Kind::Integer:
        return QString::number(static_cast<const QSpinBox *>(input)->value());
    case Kind::Decimal: {
        // What the spin box shows, without depending on the system's number format.
        const auto *spin = static_cast<const QDoubleSpinBox *>(input);
        // For example, 12.3 with two decimals gives "12.30", always with a point because
        // QString::number ignores the locale.
        return QString::number(spin->value(), 'f', spin->decimals());
    }
    case Kind::Other:
        break;
    }
    return QString();
}

ParameterCell::Verdict ParameterCell::cellValue(const QWidget *input, const QVariant &cell,
                                                QVariant *value)
{
    // A value in its range may still not fit one register once scaled by the file's rate.
    const auto fits = [input](const QVariant &candidate) {
        // An empty register list from registersOfValue means the value cannot be stored.
        return !ParameterValue::registersOfValue(input, candidate).isEmpty();
    };
    switch (ParameterValue::kindOf(input)) {
    case Kind::Choice: {
        // Matching goes through cellText, so an integer 3, a double 3.0 and the text "3" all
        // select the option numbered "3".
        const int index = optionByNo(static_cast<const QComboBox *>(input), cellText(cell));
        if (index < 0) {
            return Verdict::NoSuchOption;
        }
        if (!fits(index)) {
            return Verdict::DoesNotFit;
        }
        *value = index;
        return Verdict::Ok;
    }
    case Kind::DateTime: {
        const auto *edit = static_cast<const QDateTimeEdit *>(input);
        QDateTime dateTime;
        switch (cell.userType()) {
        case QMetaType::QDateTime:
            dateTime = cell.toDateTime();
            break;
        case QMetaType::QDate:
            // A date without a time is taken as midnight.
            dateTime = QDateTime(cell.toDate(), QTime(0, 0));
            break;
        case QMetaType::QString: {
            // With its seconds as exported, or as the page shows it, typed by hand.
            const QString text = cell.toString().trimmed();
            // The exported format is tried first, then the edit's own display format.
            dateTime = QDateTime::fromString(text, ClockFormat);
            if (!dateTime.isValid()) {
                dateTime = QDateTime::fromString(text, edit->displayFormat());
            }
            break;
        }
        default:
            break;
        }
        if (!dateTime.isValid()) {
            return Verdict::NotADateTime;
        }
        // A time inside the edit's range still fails when packDateTime cannot encode it.
        if (dateTime < edit->minimumDateTime() || dateTime > edit->maximumDateTime() ||
            ParameterValue::packDateTime(dateTime).isEmpty()) {
            return Verdict::OutOfRange;
        }
        *value = dateTime;
        return Verdict::Ok;
    }
    case Kind::Text: {
        const QString text = cellText(cell);
        // An empty text cell passes unchecked and sets the input to empty text.
        if (!text.isEmpty()) {
            bool ok = false;
            // The text is parsed as a float and must fit one register after scaling by the input's
            // write rate.
            const float number = text.toFloat(&ok);
            if (!ok || !std::isfinite(number)) {
                return Verdict::NotANumber;
            }
            quint16 reg = 0;
            if (!ParameterValue::scaledRegister(double(number), ParameterValue::writeRate(input),
                                                &reg)) {
                return Verdict::DoesNotFit;
            }
        }
        *value = text;
        return Verdict::Ok;
    }
    case Kind::Integer: {
        const auto *spin = static_cast<const QSpinBox *>(input);
        double number = 0;
        if (!cellNumber(cell, &number)) {
            return Verdict::NotANumber;
        }
        // Fractions are cut toward zero: 12.9 becomes 12 and -3.7 becomes -3, before the range
        // test.
        const double whole = std::trunc(number);
        if (whole < spin->minimum() || whole > spin->maximum()) {
            return Verdict::OutOfRange;
        }
        if (!fits(int(whole))) {
            return Verdict::DoesNotFit;
        }
        *value = int(whole);
        return Verdict::Ok;
    }
    case Kind::Decimal: {
        const auto *spin = static_cast<const QDoubleSpinBox *>(input);
        double number = 0;
        if (!cellNumber(cell, &number)) {
            return Verdict::NotANumber;
        }
        // Compared as the spin box would hold it, rounded to its decimals.
        const double scale = std::pow(10.0, spin->decimals());
        const double rounded = std::round(number * scale) / scale;
        if (rounded < spin->minimum() || rounded > spin->maximum()) {
            return Verdict::OutOfRange;
        }
        if (!fits(rounded)) {
            return Verdict::DoesNotFit;
        }
        *value = rounded;
        return Verdict::Ok;
    }
    case Kind::Other:
        break;
    }
    // An input of kind Other takes no cell.
    return Verdict::NotANumber;
}
