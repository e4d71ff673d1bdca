/*
 * The parameter page binds the form's captions and inputs to the parameter file and passes each
 * button to a helper. The constructor shares one `ParameterInputs` between a `ParameterRuns` and a
 * `ParameterReads`, loads the file, clears the sample values and hooks user edits to mark inputs
 * changed and known. Bus read answers go to the reads and write answers to the runs, and a change
 * of unit makes the page forget its values. Import and export are refused while a run is going. A
 * language switch relabels everything from the names stored at load, and seven Ctrl+J releases
 * toggle the factory columns.
 */
#include "configure.h"
#include "ui_configure.h"

#include "desktop.h"
#include "deviceselection.h"
#include "modbus.h"
#include "parameterexport.h"
#include "parameterfile.h"
#include "parameterinputs.h"
#include "parameterreads.h"
#include "parameterruns.h"
#include "parametervalue.h"
#include "screen.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVariantMap>

#include <cmath>

namespace {

// Each caption "lblNameX" is paired with an input "inputValueX" under the same parent.
const QString InputPrefix = QStringLiteral("inputValue");
const QString LabelPrefix = QStringLiteral("lblName");

// For example, "ga" with padding 10 shows "ga0.png" at padding 10. When pressed it shows
// "ga1.png", with the text moved 2 pixels right and down.
QString buttonStyle(const QString &picture, int padding)
{
    const QString pictures = QStringLiteral(":/configure/pic/configure/") + picture;
    return QStringLiteral("QPushButton{\npadding-left:%1px;\nborder-image: url(%2);\n}\n"
                          "QPushButton:pressed{\npadding-left:%3px;\npadding-top:2px;\n"
                          "border-image: url(%4);\ncolor:white;\n}")
        .arg(QString::number(padding), pictures + QStringLiteral("0.png"),
             QString::number(padding + 2), pictures + QStringLiteral("1.png"));
}

} // namespace

Configure::Configure(QWidget *parent)
    : QWidget(parent)
    , form(new Ui::Configure)
{
    form->setupUi(this);
    // The date-time, unit address, parallel mode and two password inputs are handed over by role.
    ParameterInputs::Special special;
    special.clock = form->inputValue39;
    special.unitAddress = form->inputValue30;
    special.parallelMode = form->inputValue31;
    special.password = form->inputValueR01;
    special.secondPassword = form->inputValueR02;
    m_inputs = std::make_unique<ParameterInputs>(special);

    setFocusPolicy(Qt::StrongFocus);
    // Watched for a shift-click on the factory caption.
    form->lblFactParm->installEventFilter(this);

    colorTimer = new QTimer(this);
    colorTimer->setInterval(1000);
    connect(colorTimer, &QTimer::timeout, this, &Configure::colorTimeout);
    chordCount = 0;
    // The runs are built first because the reads take them. Both share the inputs object that this
    // page owns.
    m_runs = new ParameterRuns(this, form, m_inputs.get());
    m_reads = new ParameterReads(m_runs, form, m_inputs.get());
    connect(m_runs, &ParameterRuns::unitAddressChanged, this, &Configure::unitAddressChanged);

    // This must come before the loop below, because `inputs()` only lists what the file bound.
    readParameterFromXml();
    // After the binding: setting a spin box's decimals or range shows its value again.
    clearSampleValues();

    const QList<QWidget *> inputs = m_inputs->inputs();
    for (QWidget *input : inputs) {
        // `textEdited` and `textActivated` fire only on user action. The date-time input has no
        // text signal and is marked through its own lambda.
        if (auto *edit = qobject_cast<QLineEdit *>(input)) {
            connect(edit, &QLineEdit::textEdited, this, &Configure::valueChanged);
        } else if (auto *combo = qobject_cast<QComboBox *>(input)) {
            connect(combo, &QComboBox::textActivated, this, &Configure::valueChanged);
        } else if (auto *decimal = qobject_cast<QDoubleSpinBox *>(input)) {
            connect(decimal, &QDoubleSpinBox::textChanged, this, &Configure::valueChanged);
        } else if (auto *integer = qobject_cast<QSpinBox *>(input)) {
            connect(integer, &QSpinBox::textChanged, this, &Configure::valueChanged);
        } else if (input == form->inputValue39) {
            connect(form->inputValue39, &QDateTimeEdit::dateTimeChanged, this, [this] {
                ParameterInputs::markChanged(form->inputValue39);
                m_inputs->markKnown(form->inputValue39);
            });
        }
        // Inputs get the filter that records focus and swallows wheel turns. The prefix match here
        // ignores case.
        if (input->objectName().startsWith(InputPrefix, Qt::CaseInsensitive)) {
            input->installEventFilter(this);
        }
    }

    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::readRegisterOfParmValueResult, this, &Configure::onBtnGetAllParmResult);
    connect(bus, &ModBus::writeMultipleRegisterValueResult, this, &Configure::onBtnWriteParmResult);

    // The shown unit is recorded before the selection object exists, so its first change has
    // something to compare with.
    m_inputs->setShownServer(DeviceSelection::shownAddress());
    m_selection = new DeviceSelection(this);
    connect(m_selection, &DeviceSelection::changed, this, &Configure::selectionChanged);

    connect(form->btnGetAllParm, &QPushButton::clicked, this, &Configure::onBtnGetAllParmClicked);
    connect(form->btnReadParm, &QPushButton::clicked, this, &Configure::onBtnReadParmClicked);
    connect(form->btnWriteParm, &QPushButton::clicked, this, &Configure::onBtnWriteParmClicked);
    connect(form->btnImportParm, &QPushButton::clicked, this, &Configure::onBtnImportParmClicked);
    connect(form->btnExportParm, &QPushButton::clicked, this, &Configure::onBtnExportParmClicked);

    hideFactoryWidgets();
}

Configure::~Configure()
{
    // Before the form: a run waiting in one of its pauses ends when its runner goes, and an
    // import's workbook reader is stopped and waited for.
    delete m_runs;
    delete form;
}

QList<QLabel *> Configure::boundLabels() const
{
    return m_inputs->labels();
}

QList<QWidget *> Configure::boundInputs() const
{
    return m_inputs->inputs();
}

void Configure::clearSampleValues()
{
    // The form's sample numbers (11.5, 9.0, 14.4 V) must not pass for the device's values:
    // an input shows nothing until it is read or typed in.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // The date-time input is skipped, and so is any widget whose name does not start with the
        // prefix, case included.
        if (!widget->objectName().startsWith(InputPrefix) || widget == form->inputValue39) {
            continue;
        }
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
            spin->clear();
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            edit->clear();
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // Index -1 leaves the combo box with no visible choice.
            combo->setCurrentIndex(-1);
        }
    }
}

void Configure::readParameterFromXml()
{
    // The binding is cleared first, so a file that fails to read leaves nothing bound.
    m_inputs->clear();

    QList<ParameterFile::Entry> entries;
    if (ParameterFile::read(&entries) != ParameterFile::Status::Ok) {
        return;
    }

    const QVariant language = qApp->property("language");
    // With no language property set, the page loads in Chinese.
    const bool chinese = !language.isValid() || language.toString() == QLatin1String("cn");
    const QString colon = chinese ? ParameterInputs::FullWidthColon : QStringLiteral(":");

    for (const ParameterFile::Entry &entry : qAsConst(entries)) {
        if (!entry.isSet(QStringLiteral("ctl"))) {
            continue;
        }
        auto *label = findChild<QLabel *>(entry.raw(QStringLiteral("ctl")));
        if (!label) {
            continue;
        }
        ParameterInputs::Entry bound;
        bound.label = label;
        // The form's text and tooltip are dropped, so a caption shows only what the file gives it.
        label->setText(QString());
        label->setToolTip(QString());

        const QString unit = entry.value(QStringLiteral("unit"));
        // For example, unit "V" in English gives the suffix "(V):", and no unit gives just the
        // colon.
        const QString suffix = unit.isEmpty() ? colon : QStringLiteral("(%1)%2").arg(unit, colon);
        // Kept for relabelling, so a language switch does not lose the unit.
        label->setProperty("unit", unit);
        if (entry.has(QStringLiteral("cname"))) {
            label->setProperty("cname", entry.raw(QStringLiteral("cname")));
            if (chinese) {
                label->setText(entry.raw(QStringLiteral("cname")) + suffix);
                // The tooltip repeats the Chinese caption, but a "no" entry below replaces it.
                label->setToolTip(label->text());
            }
        }
        if (entry.has(QStringLiteral("ename"))) {
            label->setProperty("ename", entry.raw(QStringLiteral("ename")));
            if (!chinese) {
                label->setText(entry.raw(QStringLiteral("ename")) + suffix);
            }
        }
        if (entry.isSet(QStringLiteral("no"))) {
            label->setToolTip(entry.raw(QStringLiteral("no")));
        }

        // "lblName30" leaves "30", so "inputValue30" is looked up under the label's parent.
        QString suffixName = label->objectName();
        suffixName.remove(LabelPrefix);
        QWidget *holder = label->parentWidget();
        QWidget *input = holder ? holder->findChild<QWidget *>(InputPrefix + suffixName) : nullptr;
        if (!input) {
            // The caption stays bound; it has no input to pair with.
            m_inputs->append(bound);
            continue;
        }

        const auto setOptional = [&](const char *property, const QString &tag) {
            input->setProperty(property,
                               entry.isSet(tag) ? QVariant(entry.value(tag)) : QVariant());
        };
        setOptional("address", QStringLiteral("address"));
        // A negative address is removed, so the input is never read or written.
        if (entry.isSet(QStringLiteral("address")) && ParameterValue::address(input) < 0) {
            // Not a register: never read or written, rather than taken for register 0.
            input->setProperty("address", QVariant());
        }
        bound.input = input;
        // The entry is appended only after the address is settled, so `reg` matches the property.
        bound.reg = ParameterValue::address(input);
        m_inputs->append(bound);
        setOptional("len", QStringLiteral("len"));
        // The rate defaults to "1" when the file gives none.
        input->setProperty("rate", QStringLiteral("1"));
        if (entry.isSet(QStringLiteral("rate"))) {
            input->setProperty("rate", entry.value(QStringLiteral("rate")));
        }
        const QString format = entry.value(QStringLiteral("format"));
        input->setProperty("format", format);

        // Each item's data map always holds "cname" and "ename", possibly empty, and holds "no"
        // only when the file gives it. `continue` skips the range handling, which combo boxes do
        // not use.
        if (auto *combo = qobject_cast<QComboBox *>(input)) {
            combo->clear();
            for (const ParameterFile::Option &option : entry.options) {
                QVariantMap map;
                map.insert(QStringLiteral("cname"), QString());
                map.insert(QStringLiteral("ename"), QString());
                if (option.hasNo) {
                    map.insert(QStringLiteral("no"), option.no);
                }
                if (option.hasCname) {
                    map.insert(QStringLiteral("cname"), option.cname);
                }
                if (option.hasEname) {
                    map.insert(QStringLiteral("ename"), option.ename);
                }
                combo->addItem(chinese && option.hasCname ? option.cname : option.ename, map);
            }
            continue;
        }

        auto *decimal = qobject_cast<QDoubleSpinBox *>(input);
        if (decimal && !format.isEmpty()) {
            // A negative result keeps the form's own decimals.
            const int decimals = ParameterValue::decimalsOf(format);
            if (decimals >= 0) {
                decimal->setDecimals(decimals);
            }
        }
        // The form's ranges suit no battery in particular; the file gives the device's own.
        bool minOk = false;
        bool maxOk = false;
        const double minimum = entry.value(QStringLiteral("min")).toDouble(&minOk);
        const double maximum = entry.value(QStringLiteral("max")).toDouble(&maxOk);
        // The file's range applies only when both ends parse, are finite and are in order.
        // Otherwise the form's range stays.
        if (minOk && maxOk && std::isfinite(minimum) && std::isfinite(maximum) &&
            minimum <= maximum) {
            if (decimal) {
                decimal->setRange(minimum, maximum);
            } else if (auto *integer = qobject_cast<QSpinBox *>(input)) {
                // This bound keeps the ceiling and floor inside int. For example, min 0.5 and max
                // 10.7 give the range 1..10.
                if (minimum >= -2147483647.0 && maximum <= 2147483647.0) {
                    integer->setRange(int(std::ceil(minimum)), int(std::floor(maximum)));
                }
            }
        }
    }
}

void Configure::translate()
{
    const QString language = qApp->property("language").toString();
    // A repeated call with the same language does nothing.
    if (language == translatedLanguage) {
        return;
    }
    translatedLanguage = language;
    form->retranslateUi(this);

    const bool chinese = language == QLatin1String("cn");
    const char *key = chinese ? "cname" : "ename";
    // Only "en" gets the ASCII colon here. Loading also used the full-width colon when the
    // language was unset.
    const QString colon =
        language == QLatin1String("en") ? QStringLiteral(":") : ParameterInputs::FullWidthColon;

    for (const ParameterInputs::Entry &entry : m_inputs->entries()) {
        QLabel *label = entry.label;
        const QString unit = label->property("unit").toString();
        // A label whose name property is empty shows just the unit and the colon.
        label->setText(label->property(key).toString() +
                       (unit.isEmpty() ? QString() : QStringLiteral("(%1)").arg(unit)) + colon);
        auto *combo = qobject_cast<QComboBox *>(entry.input);
        if (!combo) {
            continue;
        }
        for (int item = 0; item < combo->count(); ++item) {
            const QVariantMap option = combo->itemData(item, Qt::UserRole).toMap();
            QString text = option.value(QLatin1String(key)).toString();
            // As when loading: an option without a Chinese name shows its English one.
            if (chinese && text.isEmpty()) {
                text = option.value(QStringLiteral("ename")).toString();
            }
            combo->setItemText(item, text);
        }
    }

    // English captions get a wider left padding on the buttons.
    const int padding = language == QLatin1String("en") ? 20 : 10;
    form->btnGetAllParm->setStyleSheet(buttonStyle(QStringLiteral("ga"), padding));
    form->btnReadParm->setStyleSheet(buttonStyle(QStringLiteral("red"), padding));
    form->btnWriteParm->setStyleSheet(buttonStyle(QStringLiteral("wr"), padding));
    form->btnImportParm->setStyleSheet(buttonStyle(QStringLiteral("imp"), padding));
    form->btnExportParm->setStyleSheet(buttonStyle(QStringLiteral("exp"), padding));

    adjustLayout();
}

void Configure::adjustLayout()
{
    const QString language = qApp->property("language").toString();
    const bool small = Screen::isSmall(this);
    // Small screens use tighter spacing, margins and input heights.
    const int rowSpacing = small ? 8 : 20;
    const int topBottom = small ? 5 : 20;
    const int leftRight = 20;
    const int inputHeight = small ? 20 : 25;

    for (QWidget *group : {form->widgetBattery, form->widgetInverter}) {
        if (auto *grid = qobject_cast<QGridLayout *>(group->layout())) {
            grid->setVerticalSpacing(rowSpacing);
            grid->setContentsMargins(leftRight, topBottom, leftRight, topBottom);
        }
    }
    if (auto *grid = qobject_cast<QGridLayout *>(form->widgetFactParm->layout())) {
        grid->setVerticalSpacing(rowSpacing);
        grid->setContentsMargins(leftRight, topBottom, leftRight, topBottom);
    }
    for (QWidget *column : {form->widgetPwd, form->widgetDebug}) {
        if (auto *box = qobject_cast<QBoxLayout *>(column->layout())) {
            box->setSpacing(rowSpacing);
            box->setContentsMargins(leftRight, topBottom, leftRight, topBottom);
        }
    }
    const QList<QWidget *> inputs = m_inputs->inputs();
    for (QWidget *input : inputs) {
        input->setMinimumHeight(inputHeight);
    }
    // Six English captions side by side are wider than a narrow window: they break onto a
    // second line rather than push the last column past the page's right edge. Chinese
    // captions fit on one line, and a wrapping label would ask for two lines anyway.
    const bool wrap = language != QLatin1String("cn");
    const QList<QLabel *> labels = m_inputs->labels();
    for (QLabel *label : labels) {
        label->setWordWrap(wrap);
    }
    if (small) {
        QFont font = QApplication::font();
        font.setPointSize(language == QLatin1String("cn") ? 10 : 9);
        // The page's style sheet gives every "lblName" label its font, and a style sheet
        // outranks setFont; the label's own style sheet outranks the page's.
        const QString style = QStringLiteral("font: %1pt \"%2\";")
                                  .arg(QString::number(font.pointSize()), font.family());
        for (QLabel *label : qAsConst(labels)) {
            label->setFont(font);
            label->setStyleSheet(style);
        }
    }
}

void Configure::hideFactoryWidgets()
{
    const QList<QWidget *> columns =
        form->widgetFact->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *column : columns) {
        // `widget_10` and `widgetPwdSpacer` stay visible, and every other direct child column is
        // hidden.
        if (column != form->widget_10 && column != form->widgetPwdSpacer) {
            column->hide();
        }
    }
    adjustLayout();
}

void Configure::keyReleaseEvent(QKeyEvent *event)
{
    // Only Ctrl alone counts. Ctrl+Shift+J and a plain J are ignored.
    if (event->key() != Qt::Key_J || event->modifiers() != Qt::ControlModifier) {
        return;
    }
    ++chordCount;
    // Other keys do not reset the count, so any seven qualifying releases toggle the columns.
    if (chordCount < 7) {
        return;
    }
    chordCount = 0;
    const QList<QWidget *> columns =
        form->widgetFact->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *column : columns) {
        if (column != form->widget_10) {
            // Hidden or shown explicitly: the page itself may be off screen just now.
            column->setVisible(column->isHidden());
        }
    }
    adjustLayout();
    // Ignored, so the release also reaches the parent widget.
    event->ignore();
}

void Configure::resizeEvent(QResizeEvent *event)
{
    // The page never grows by itself; the main window raises the limit when it has room.
    setMaximumSize(event->size());
    QWidget::resizeEvent(event);
}

bool Configure::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == form->lblFactParm) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->modifiers() == Qt::ShiftModifier) {
            emit willChangeLogoInfo();
        }
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched->objectName().startsWith(InputPrefix, Qt::CaseInsensitive)) {
            // Only inputs are recorded, so clicking a button does not change the target of Read.
            lastFocused = qobject_cast<QWidget *>(watched);
        }
        break;
    case QEvent::Wheel:
        // A turn of the wheel scrolls neither the page nor a value the user did not mean to
        // change.
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void Configure::onBtnGetAllParmClicked()
{
    m_reads->getAll();
}

void Configure::onBtnReadParmClicked()
{
    // Without a focused input since the page opened, Read does nothing.
    if (!lastFocused || !lastFocused->objectName().startsWith(InputPrefix)) {
        return;
    }
    m_reads->read(lastFocused);
}

void Configure::onBtnWriteParmClicked()
{
    m_runs->write();
}

void Configure::onBtnGetAllParmResult(int server, int addr, QVariant result)
{
    m_reads->answered(server, addr, result);
}

void Configure::onBtnWriteParmResult(int server, int addr, QVariant result)
{
    m_runs->writeAnswered(server, addr, result);
}

void Configure::selectionChanged()
{
    // A run for the unit left ends whether or not its values were on screen.
    m_reads->selectionChanged();
    m_runs->selectionChanged();
    const int server = DeviceSelection::shownAddress();
    // When the shown unit has not changed, the values on screen stay.
    if (server == m_inputs->shownServer()) {
        return;
    }
    m_inputs->setShownServer(server);
    // Values known for the previous unit are forgotten, so none pass for the new unit's values.
    m_inputs->forgetAll();
}

void Configure::valueChanged(QString text)
{
    Q_UNUSED(text)
    auto *input = qobject_cast<QWidget *>(sender());
    if (!input) {
        return;
    }
    ParameterInputs::markChanged(input);
    m_inputs->markKnown(input);
}

void Configure::colorTimeout() {}

void Configure::onBtnExportParmClicked()
{
    // Qt's own dialog opens in the documents folder and lists Excel files.
    const QString fileName = QFileDialog::getSaveFileName(
        window(), form->btnExportParm->text(), Desktop::documentsFolder(),
        QStringLiteral("Excel (*.xls *.xlsx)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (fileName.isEmpty()) {
        return;
    }
    exportWorkbook(fileName);
}

void Configure::exportWorkbook(const QString &fileName)
{
    // Export is refused while a run is going.
    if (m_runs->running()) {
        return;
    }
    ParameterExport::save(*m_inputs, form->btnExportParm, fileName);
}

void Configure::onBtnImportParmClicked()
{
    if (m_runs->running()) {
        return;
    }
    const QString fileName = QFileDialog::getOpenFileName(
        window(), form->btnImportParm->text(), Desktop::documentsFolder(),
        QStringLiteral("Excel (*.xls *.xlsx)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (fileName.isEmpty()) {
        return;
    }
    importWorkbook(fileName);
}

void Configure::importWorkbook(const QString &fileName)
{
    m_runs->importWorkbook(fileName);
}
