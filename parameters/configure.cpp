#include "configure.h"
#include "ui_configure.h"

#include "desktop.h"
#include "deviceselection.h"
#include "modbus.h"
#include "msgbox.h"
#include "parameterfile.h"
#include "parametervalue.h"
#include "parameterworkbook.h"
#include "screen.h"
#include "workbookreader.h"
#include "writeledger.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMap>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

const QString ChangedStyle = QStringLiteral("background-color:red;");
const QString ChangedChoiceStyle = QStringLiteral("QComboBox:!editable{background-color:red;}");
const QString OutstandingStyle = QStringLiteral("border-color:blue;");
const QString PlainStyle = QStringLiteral("background-color:white;");
const QString PlainChoiceStyle = QStringLiteral("QComboBox:!editable{}");

const QString InputPrefix = QStringLiteral("inputValue");
const QString LabelPrefix = QStringLiteral("lblName");
const QString FullWidthColon = QStringLiteral("\uFF1A");

// Two reply timeouts with their retry and the line's pauses: a request without any result
// after this long was dropped by the link.
constexpr int ButtonGuardMs = 5000;
// Enough lines to name what is wrong without a message box taller than the screen.
constexpr int MaxListedProblems = 10;
// Unit addresses a Modbus master can talk to one unit at.
constexpr int HighestUnitAddress = 247;

bool isChanged(const QWidget *input)
{
    return input->styleSheet().contains(ChangedStyle, Qt::CaseInsensitive);
}

int frameInterval()
{
    return qMax(0, qApp->property("frame").toInt());
}

// A pause in which results, timers and user input go on; false when the page was destroyed
// meanwhile.
bool pauseFor(const QPointer<Configure> &page, int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return !page.isNull();
}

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

    setFocusPolicy(Qt::StrongFocus);
    form->lblFactParm->installEventFilter(this);

    // Set before its change is connected, so the clock does not start out marked changed.
    form->inputValue39->setDateTime(QDateTime::currentDateTime());

    colorTimer = new QTimer(this);
    colorTimer->setInterval(1000);
    connect(colorTimer, &QTimer::timeout, this, &Configure::colorTimeout);
    buttonGuard = new QTimer(this);
    buttonGuard->setSingleShot(true);
    buttonGuard->setInterval(ButtonGuardMs);
    connect(buttonGuard, &QTimer::timeout, this, [this] { setButtonsEnabled(true); });
    m_readStall = new QTimer(this);
    m_readStall->setSingleShot(true);
    m_readStall->setInterval(ButtonGuardMs);
    connect(m_readStall, &QTimer::timeout, this, &Configure::readsStalled);
    chordCount = 0;

    readParameterFromXml();
    // After the binding: setting a spin box's decimals or range shows its value again.
    clearSampleValues();

    for (QWidget *input : qAsConst(inputs)) {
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
                form->inputValue39->setStyleSheet(ChangedStyle);
                markKnown(form->inputValue39);
            });
        }
        if (input->objectName().startsWith(InputPrefix, Qt::CaseInsensitive)) {
            input->installEventFilter(this);
        }
    }

    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::readRegisterOfParmValueResult, this, &Configure::onBtnGetAllParmResult);
    connect(bus, &ModBus::writeMultipleRegisterValueResult, this, &Configure::onBtnWriteParmResult);

    m_shownServer = DeviceSelection::shownAddress();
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
    // The reader gives up at its next chunk of the file when asked.
    if (m_workbookThread) {
        m_workbookThread->requestInterruption();
        m_workbookThread->quit();
        m_workbookThread->wait();
    }
    delete form;
}

void Configure::clearSampleValues()
{
    // The form's sample numbers (11.5, 9.0, 14.4 V) must not pass for the device's values:
    // an input shows nothing until it is read or typed in.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->objectName().startsWith(InputPrefix) || widget == form->inputValue39) {
            continue;
        }
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
            spin->clear();
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            edit->clear();
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            combo->setCurrentIndex(-1);
        }
    }
}

void Configure::readParameterFromXml()
{
    labels.clear();
    inputs.clear();

    QList<ParameterFile::Entry> entries;
    if (ParameterFile::read(&entries) != ParameterFile::Status::Ok) {
        return;
    }

    const QVariant language = qApp->property("language");
    const bool chinese = !language.isValid() || language.toString() == QLatin1String("cn");
    const QString colon = chinese ? FullWidthColon : QStringLiteral(":");

    for (const ParameterFile::Entry &entry : qAsConst(entries)) {
        if (!entry.isSet(QStringLiteral("ctl"))) {
            continue;
        }
        auto *label = findChild<QLabel *>(entry.raw(QStringLiteral("ctl")));
        if (!label) {
            continue;
        }
        labels.append(label);
        label->setText(QString());
        label->setToolTip(QString());

        const QString unit = entry.value(QStringLiteral("unit"));
        const QString suffix = unit.isEmpty() ? colon : QStringLiteral("(%1)%2").arg(unit, colon);
        // Kept for relabelling, so a language switch does not lose the unit.
        label->setProperty("unit", unit);
        if (entry.has(QStringLiteral("cname"))) {
            label->setProperty("cname", entry.raw(QStringLiteral("cname")));
            if (chinese) {
                label->setText(entry.raw(QStringLiteral("cname")) + suffix);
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

        QString suffixName = label->objectName();
        suffixName.remove(LabelPrefix);
        QWidget *holder = label->parentWidget();
        QWidget *input = holder ? holder->findChild<QWidget *>(InputPrefix + suffixName) : nullptr;
        if (!input) {
            continue;
        }
        inputs.append(input);

        const auto setOptional = [&](const char *property, const QString &tag) {
            input->setProperty(property,
                               entry.isSet(tag) ? QVariant(entry.value(tag)) : QVariant());
        };
        setOptional("address", QStringLiteral("address"));
        if (entry.isSet(QStringLiteral("address")) && ParameterValue::address(input) < 0) {
            // Not a register: never read or written, rather than taken for register 0.
            input->setProperty("address", QVariant());
        }
        setOptional("len", QStringLiteral("len"));
        input->setProperty("rate", QStringLiteral("1"));
        if (entry.isSet(QStringLiteral("rate"))) {
            input->setProperty("rate", entry.value(QStringLiteral("rate")));
        }
        const QString format = entry.value(QStringLiteral("format"));
        input->setProperty("format", format);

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
        if (minOk && maxOk && std::isfinite(minimum) && std::isfinite(maximum) &&
            minimum <= maximum) {
            if (decimal) {
                decimal->setRange(minimum, maximum);
            } else if (auto *integer = qobject_cast<QSpinBox *>(input)) {
                if (minimum >= -2147483647.0 && maximum <= 2147483647.0) {
                    integer->setRange(int(std::ceil(minimum)), int(std::floor(maximum)));
                }
            }
        }
    }
}

void Configure::setValueFromRegisters(QWidget *input, const QVariant &raw)
{
    if (!input || input == form->inputValue39) {
        return;
    }
    ParameterValue::showRegister(input, raw.toUInt() & 0xFFFF);
    if (qobject_cast<QComboBox *>(input)) {
        input->setStyleSheet(PlainChoiceStyle);
    } else {
        input->setStyleSheet(PlainStyle);
    }
}

void Configure::translate()
{
    const QString language = qApp->property("language").toString();
    if (language == translatedLanguage) {
        return;
    }
    translatedLanguage = language;
    form->retranslateUi(this);

    const bool chinese = language == QLatin1String("cn");
    const char *key = chinese ? "cname" : "ename";
    const QString colon = language == QLatin1String("en") ? QStringLiteral(":") : FullWidthColon;

    for (int i = 0; i < labels.size(); ++i) {
        QLabel *label = labels.at(i);
        const QString unit = label->property("unit").toString();
        label->setText(label->property(key).toString() +
                       (unit.isEmpty() ? QString() : QStringLiteral("(%1)").arg(unit)) + colon);
        auto *combo = qobject_cast<QComboBox *>(inputs.value(i));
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
    for (QWidget *input : qAsConst(inputs)) {
        input->setMinimumHeight(inputHeight);
    }
    // Six English captions side by side are wider than a narrow window: they break onto a
    // second line rather than push the last column past the page's right edge. Chinese
    // captions fit on one line, and a wrapping label would ask for two lines anyway.
    const bool wrap = language != QLatin1String("cn");
    for (QLabel *label : qAsConst(labels)) {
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
        if (column != form->widget_10 && column != form->widgetPwdSpacer) {
            column->hide();
        }
    }
    adjustLayout();
}

void Configure::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_J || event->modifiers() != Qt::ControlModifier) {
        return;
    }
    ++chordCount;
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

void Configure::setButtonsEnabled(bool enabled)
{
    // A run of writes keeps them off until its last answer: a second Write or Import started
    // in one of its pauses would interleave with it.
    if (enabled && m_sequenceRunning) {
        return;
    }
    for (QPushButton *button : {form->btnGetAllParm, form->btnReadParm, form->btnWriteParm,
                                form->btnImportParm, form->btnExportParm}) {
        button->setEnabled(enabled);
    }
    if (enabled) {
        buttonGuard->stop();
    } else {
        buttonGuard->start();
    }
}

bool Configure::deviceReady(const QString &title)
{
    if (!DeviceSelection::isSet()) {
        MsgBox::error(title, tr("Please select one device from left."));
        return false;
    }
    if (!ModBus::instance()->connected) {
        MsgBox::error(title, tr("Serial port is not opened."));
        return false;
    }
    const int server = DeviceSelection::currentAddress();
    if (server < 1 || server > HighestUnitAddress) {
        MsgBox::error(title, tr("The selected device has no address it can be reached at."));
        return false;
    }
    return true;
}

bool Configure::isPassword(const QWidget *input) const
{
    return input && (input == form->inputValueR01 || input == form->inputValueR02);
}

QList<QWidget *> Configure::passwordInputs() const
{
    QList<QWidget *> passwords;
    for (QWidget *input : {static_cast<QWidget *>(form->inputValueR01),
                           static_cast<QWidget *>(form->inputValueR02)}) {
        if (inputs.contains(input) && ParameterValue::address(input) >= 0) {
            passwords.append(input);
        }
    }
    return passwords;
}

QWidget *Configure::addressInput() const
{
    return form->inputValue30;
}

int Configure::workbookRegister(const QString &text)
{
    // Exactly the form the description uses, so a cell such as 0xE014 or 57364 is not taken
    // for some other register.
    if (text.isEmpty() || text.size() > 4) {
        return -1;
    }
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const QChar lower = c.toLower();
        if (!digit && (lower < QLatin1Char('a') || lower > QLatin1Char('f'))) {
            return -1;
        }
    }
    return int(text.toUInt(nullptr, 16));
}

bool Configure::pauseAfterRequest()
{
    return pauseFor(QPointer<Configure>(this), frameInterval());
}

int Configure::inputIndexOfAddress(int address) const
{
    if (address < 0) {
        return -1;
    }
    for (int i = 0; i < inputs.size(); ++i) {
        if (ParameterValue::address(inputs.at(i)) == address) {
            return i;
        }
    }
    return -1;
}

QString Configure::nameOf(const QWidget *input) const
{
    QString suffix = input->objectName();
    suffix.remove(0, InputPrefix.size());
    const QLabel *label = findChild<QLabel *>(LabelPrefix + suffix);
    QString name = label ? label->text() : input->objectName();
    if (name.endsWith(QLatin1Char(':')) || name.endsWith(FullWidthColon)) {
        name.chop(1);
    }
    return name;
}

void Configure::onBtnGetAllParmClicked()
{
    if (labels.isEmpty() || inputs.size() != labels.size() || m_sequenceRunning) {
        return;
    }
    if (!deviceReady(form->btnGetAllParm->text())) {
        return;
    }
    setButtonsEnabled(false);

    int server = 0;
    if (QObject *device = DeviceSelection::current()) {
        server = device->property("address").toInt();
        form->inputValue30->setValue(server);
        markKnown(form->inputValue30);
        const QVariant id = device->property("id");
        QComboBox *mode = form->inputValue31;
        if (id.isValid() && mode->count() > 0) {
            const int parallelMode = id.toInt();
            if (parallelMode >= 1 && parallelMode <= 20) {
                const int index = ParameterValue::optionIndex(mode, parallelMode, 1);
                if (index >= 0) {
                    mode->setCurrentIndex(index);
                    markKnown(mode);
                }
            } else {
                mode->setCurrentIndex(0);
                markKnown(mode);
            }
        }
    }
    const int frame = frameInterval();
    if (server < 1) {
        setButtonsEnabled(true);
        return;
    }

    const QPointer<Configure> self(this);
    beginReads(server, form->btnGetAllParm->text());
    for (int i = 0; i < inputs.size(); ++i) {
        QWidget *input = inputs.at(i);
        const int address = ParameterValue::address(input);
        // A password is only ever typed: what a unit gives back there is no password.
        if (address < 0 || isPassword(input)) {
            continue;
        }
        // Another device was selected during a pause: its inputs are not this one's.
        if (DeviceSelection::currentAddress() != server) {
            break;
        }
        input->setStyleSheet(OutstandingStyle);
        readSent(i);
        ModBus::instance()->readRegisterOfParmValue(server, address,
                                                    ParameterValue::readCount(input));
        if (!pauseFor(self, frame)) {
            return;
        }
    }
    endReadSending();
}

void Configure::onBtnReadParmClicked()
{
    const QPointer<QWidget> input = lastFocused;
    if (!input || !input->objectName().startsWith(InputPrefix)) {
        return;
    }
    if (isPassword(input)) {
        MsgBox::info(form->btnReadParm->text(), tr("A password cannot be read from the device."));
        return;
    }
    if (!deviceReady(form->btnReadParm->text())) {
        return;
    }
    const int address = ParameterValue::address(input);
    if (address < 0 || m_sequenceRunning) {
        return;
    }
    const int server = DeviceSelection::currentAddress();
    beginReads(server, form->btnReadParm->text());
    input->setStyleSheet(OutstandingStyle);
    readSent(inputs.indexOf(input));
    ModBus::instance()->readRegisterOfParmValue(server, address, ParameterValue::readCount(input));
    endReadSending();
    if (input) {
        input->setFocus();
    }
}

void Configure::onBtnGetAllParmResult(int server, int addr, QVariant result)
{
    // The link answers this page's reads in the order they were asked; a failed one comes
    // without its register, so it is the oldest still waiting.
    int asked = -1;
    if (m_reads.active && server == m_reads.server && !m_reads.pending.isEmpty()) {
        if (addr < 0) {
            asked = m_reads.pending.takeFirst();
        } else {
            for (int i = 0; i < m_reads.pending.size(); ++i) {
                if (ParameterValue::address(inputs.value(m_reads.pending.at(i))) == addr) {
                    asked = m_reads.pending.takeAt(i);
                    break;
                }
            }
        }
        m_readStall->start();
    }

    // Results are kept only for the unit on screen: an answer that arrives after the
    // selection moved belongs to the previous unit.
    const QVariantList values = result.toList();
    const bool onScreen = server != 0 && server == m_shownServer;
    const int index = addr >= 0 ? inputIndexOfAddress(addr) : asked;
    QWidget *input = inputs.value(index);
    if (onScreen && input && !isPassword(input)) {
        bool filled = false;
        if (input == form->inputValue39) {
            filled = values.size() >= 3 && ParameterValue::showDateTime(input, values);
        } else if (!values.isEmpty()) {
            setValueFromRegisters(input, values.first());
            filled = true;
        }
        if (filled) {
            if (input == form->inputValue39) {
                input->setStyleSheet(PlainStyle);
            }
            markKnown(input);
        } else if (index == asked) {
            forgetUnread(input);
        }
    }
    if (m_reads.active && !m_reads.sending && m_reads.pending.isEmpty()) {
        finishReads();
    }
}

void Configure::beginReads(int server, const QString &title)
{
    m_reads = ReadRun();
    m_reads.active = true;
    m_reads.sending = true;
    m_reads.server = server;
    m_reads.title = title;
    m_sequenceRunning = true;
    setButtonsEnabled(false);
    m_readStall->start();
}

void Configure::readSent(int index)
{
    m_reads.pending.append(index);
    m_readStall->start();
}

void Configure::endReadSending()
{
    m_reads.sending = false;
    if (m_reads.pending.isEmpty()) {
        finishReads();
    }
}

void Configure::readsStalled()
{
    if (!m_reads.active) {
        return;
    }
    if (m_reads.sending) {
        m_readStall->start();
        return;
    }
    // The link dropped these without any answer.
    for (const int index : qAsConst(m_reads.pending)) {
        QWidget *input = inputs.value(index);
        if (input && m_reads.server == m_shownServer) {
            forgetUnread(input);
        }
    }
    m_reads.pending.clear();
    finishReads();
}

void Configure::forgetUnread(QWidget *input)
{
    // What it showed before is not what the unit holds now, and the message says it could not
    // be read: the value goes with it.
    const QSignalBlocker blocker(input);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(input)) {
        if (input != form->inputValue39) {
            spin->clear();
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(input)) {
        combo->setCurrentIndex(-1);
    }
    input->setStyleSheet(QString());
    m_known.remove(input);
    m_reads.unread.append(nameOf(input));
}

void Configure::finishReads()
{
    m_readStall->stop();
    const ReadRun run = m_reads;
    m_reads = ReadRun();
    m_sequenceRunning = false;
    setButtonsEnabled(true);
    if (!run.unread.isEmpty() && run.server == m_shownServer) {
        MsgBox::error(run.title, tr("These values could not be read:") + QLatin1Char('\n') +
                                     listed(run.unread));
    }
}

void Configure::selectionChanged()
{
    const int server = DeviceSelection::shownAddress();
    if (server == m_shownServer) {
        return;
    }
    m_shownServer = server;
    forgetShownValues();
}

void Configure::forgetShownValues()
{
    m_known.clear();
    for (QWidget *input : qAsConst(inputs)) {
        const QSignalBlocker blocker(input);
        if (auto *combo = qobject_cast<QComboBox *>(input)) {
            combo->setCurrentIndex(-1);
        } else if (auto *edit = qobject_cast<QLineEdit *>(input)) {
            edit->clear();
        } else if (input != form->inputValue39) {
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(input)) {
                spin->clear();
            }
        }
        input->setStyleSheet(QString());
    }
}

void Configure::onBtnWriteParmClicked()
{
    if (inputs.isEmpty() || m_sequenceRunning) {
        return;
    }
    const QString title = form->btnWriteParm->text();
    if (!deviceReady(title)) {
        return;
    }
    const int server = DeviceSelection::currentAddress();

    // Everything is checked before the first write: a value the unit would get as some other
    // number stops the whole Write, so nothing half-done reaches the unit.
    QList<PlannedWrite> plan;
    PlannedWrite addressWrite;
    QStringList problems;
    for (QWidget *password : passwordInputs()) {
        const QString text = static_cast<QLineEdit *>(password)->text();
        if (text.trimmed().isEmpty()) {
            continue;
        }
        quint16 value = 0;
        if (!ParameterValue::passwordRegister(text, &value)) {
            MsgBox::error(title, tr("The password must be a number from 0 to 65535."));
            return;
        }
        plan.append(plannedWrite(inputs.indexOf(password), {value}, nameOf(password)));
    }
    for (int i = 0; i < inputs.size(); ++i) {
        QWidget *input = inputs.at(i);
        if (isPassword(input) || ParameterValue::address(input) < 0 || !isChanged(input)) {
            continue;
        }
        const QVector<quint16> values = ParameterValue::registersOf(input);
        if (values.isEmpty()) {
            problems.append(tr("%1: the value does not fit its register.").arg(nameOf(input)));
            continue;
        }
        if (input == addressInput()) {
            addressWrite = plannedWrite(i, values, nameOf(input));
        } else {
            plan.append(plannedWrite(i, values, nameOf(input)));
        }
    }
    if (!problems.isEmpty()) {
        MsgBox::error(title, tr("Nothing was written.") + QLatin1Char('\n') + listed(problems));
        return;
    }

    const QString debugText = form->txtModbusAddr->text().trimmed();
    if (!debugText.isEmpty()) {
        bool ok = false;
        const uint debugRegister = debugText.toUInt(&ok, 16);
        if (!ok || debugRegister > 0xFFFF) {
            MsgBox::error(title, tr("Modbus address is invalid."));
            return;
        }
        const double debugValue = std::trunc(form->spModbusValue->value());
        if (debugValue < 0 || debugValue > 65535) {
            MsgBox::error(title, tr("The value must be from 0 to 65535."));
            return;
        }
        PlannedWrite debug;
        debug.reg = int(debugRegister);
        debug.values = {quint16(debugValue)};
        debug.label = registerName(debug.reg);
        plan.append(debug);
    }
    // The unit answers at its new address once it has taken it: everything else goes first,
    // while the unit is still where this page writes.
    if (addressWrite.index >= 0) {
        plan.append(addressWrite);
    }
    if (plan.isEmpty()) {
        return;
    }

    QList<RowLine> failures;
    const RunEnd end = runWrites(server, plan, &failures);
    if (end == RunEnd::PageGone) {
        return;
    }
    QStringList lines;
    for (const RowLine &failure : qAsConst(failures)) {
        lines.append(failure.second);
    }
    reportRun(title, end, tr("These values were not written:"), lines);
}

Configure::PlannedWrite Configure::plannedWrite(int index, const QVector<quint16> &values,
                                                const QString &label) const
{
    PlannedWrite write;
    write.index = index;
    write.reg = ParameterValue::address(inputs.value(index));
    write.values = values;
    write.label = label;
    return write;
}

Configure::RunEnd Configure::runWrites(int server, const QList<PlannedWrite> &plan,
                                       QList<RowLine> *failures)
{
    const QPointer<Configure> self(this);
    // An import holds the buttons off from before its question to its message.
    const bool outerRun = m_sequenceRunning;
    m_sequenceRunning = true;
    setButtonsEnabled(false);

    WriteLedger ledger(server);
    // The plan positions of the ledger's entries, in its order.
    QList<int> positions;
    RunEnd end = RunEnd::Done;
    for (int i = 0; i < plan.size(); ++i) {
        const PlannedWrite &write = plan.at(i);
        if (DeviceSelection::currentAddress() != server) {
            end = RunEnd::SelectionMoved;
            break;
        }
        QWidget *input = inputs.value(write.index);
        if (!ModBus::instance()->connected) {
            // An imported value that could not be sent is kept on screen, marked to be
            // written, so a Write on a reopened port finishes the import.
            if (input && write.value.isValid()) {
                ParameterValue::setValue(input, write.value);
                markKnown(input);
            }
            ledger.dropped(write.label);
            positions.append(i);
            continue;
        }
        if (input) {
            if (write.value.isValid()) {
                ParameterValue::setValue(input, write.value);
                markKnown(input);
                if (!qobject_cast<QComboBox *>(input)) {
                    input->setStyleSheet(PlainStyle);
                }
            }
            if (!isPassword(input)) {
                input->setStyleSheet(OutstandingStyle);
            }
        }
        ModBus::instance()->writeMultipleRegisterValue(server, write.reg, write.values);
        ledger.sent(write.reg, write.label);
        positions.append(i);
        if (!pauseAfterRequest()) {
            return RunEnd::PageGone;
        }
    }
    if (!ledger.settle(this, ButtonGuardMs) || !self) {
        return RunEnd::PageGone;
    }

    const QList<WriteLedger::Entry> &entries = ledger.entries();
    for (int i = 0; i < entries.size(); ++i) {
        const WriteLedger::Entry &entry = entries.at(i);
        const PlannedWrite &planned = plan.at(positions.at(i));
        if (entry.fate == WriteLedger::Fate::Accepted) {
            if (inputs.value(planned.index) == addressInput() && !planned.values.isEmpty() &&
                int(planned.values.first()) != server) {
                // The unit answers at its new address from now on; the page goes with it.
                const int moved = int(planned.values.first());
                if (m_shownServer == server) {
                    m_shownServer = moved;
                }
                emit unitAddressChanged(server, moved);
                if (!self) {
                    return RunEnd::PageGone;
                }
            }
            continue;
        }
        const PlannedWrite &write = plan.at(positions.at(i));
        // A unit takes a value before it answers: when the answer is spoiled or lost on the
        // line, the value may be in the unit all the same, and the user is told so.
        const QString why = entry.fate == WriteLedger::Fate::NoAnswer
                                ? tr("no valid answer from the device; it may have taken the "
                                     "value, Read shows what it holds.")
                                : WriteLedger::reason(entry);
        failures->append({write.row, tr("%1: %2").arg(entry.label, why)});
        // A write the link dropped is still to be done: the input says so, and the next
        // Write sends it.
        QWidget *input = inputs.value(write.index);
        if ((entry.fate == WriteLedger::Fate::Dropped ||
             entry.fate == WriteLedger::Fate::NotSent) &&
            input && !isPassword(input)) {
            input->setStyleSheet(qobject_cast<QComboBox *>(input) ? ChangedChoiceStyle
                                                                  : ChangedStyle);
        }
    }
    m_sequenceRunning = outerRun;
    if (!outerRun) {
        setButtonsEnabled(true);
    }
    return end;
}

void Configure::reportRun(const QString &title, RunEnd end, const QString &heading,
                          const QStringList &lines)
{
    QString text;
    if (end == RunEnd::SelectionMoved) {
        text = tr("Another device was selected; the remaining values were not written.");
        if (!lines.isEmpty()) {
            text += QLatin1Char('\n');
        }
    }
    if (!lines.isEmpty()) {
        text += heading + QLatin1Char('\n') + listed(lines);
    }
    if (!text.isEmpty()) {
        MsgBox::error(title, text);
    }
}

void Configure::writeParameter(int index)
{
    QWidget *input = inputs.value(index);
    if (!input) {
        return;
    }
    const int address = ParameterValue::address(input);
    const QVector<quint16> values = ParameterValue::registersOf(input);
    if (address < 0 || values.isEmpty() || !DeviceSelection::isSet()) {
        return;
    }
    setButtonsEnabled(false);
    QObject *device = DeviceSelection::current();
    if (!device) {
        setButtonsEnabled(true);
        return;
    }
    input->setStyleSheet(OutstandingStyle);
    ModBus::instance()->writeMultipleRegisterValue(DeviceSelection::address(device), address,
                                                   values);
    pauseAfterRequest();
}

void Configure::onBtnWriteParmResult(int server, int addr, QVariant result)
{
    bool ok = false;
    const uint code = result.toUInt(&ok);
    if (ok && code == 0) {
        const int index =
            server == DeviceSelection::currentAddress() ? inputIndexOfAddress(addr) : -1;
        if (index >= 0) {
            QWidget *input = inputs.at(index);
            if (qobject_cast<QComboBox *>(input)) {
                input->setStyleSheet(PlainChoiceStyle);
            } else {
                if (auto *edit = qobject_cast<QLineEdit *>(input)) {
                    // A password does not stay on screen once the device has it.
                    edit->clear();
                }
                input->setStyleSheet(PlainStyle);
            }
        }
        const QString debugText = form->txtModbusAddr->text().trimmed();
        bool isHex = false;
        if (!debugText.isEmpty() && int(debugText.toUInt(&isHex, 16)) == addr && isHex) {
            form->txtModbusAddr->clear();
            form->spModbusValue->setValue(0);
            form->txtModbusAddr->setStyleSheet(PlainStyle);
            form->spModbusValue->setStyleSheet(PlainStyle);
        }
    }
    // A refusal keeps the input's blue border; the run that sent it names it.
    setButtonsEnabled(true);
}

QString Configure::registerName(int reg)
{
    return tr("Register %1")
        .arg(QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

QString Configure::listed(QStringList lines)
{
    if (lines.size() > MaxListedProblems) {
        const int more = lines.size() - MaxListedProblems;
        lines = lines.mid(0, MaxListedProblems);
        lines.append(tr("... and %1 more.").arg(more));
    }
    return lines.join(QLatin1Char('\n'));
}

void Configure::valueChanged(QString text)
{
    Q_UNUSED(text)
    auto *input = qobject_cast<QWidget *>(sender());
    if (!input) {
        return;
    }
    input->setStyleSheet(qobject_cast<QComboBox *>(input) ? ChangedChoiceStyle : ChangedStyle);
    markKnown(input);
}

void Configure::colorTimeout() {}

void Configure::onBtnExportParmClicked()
{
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
    const QString title = form->btnExportParm->text();
    if (m_sequenceRunning) {
        return;
    }
    QString name = fileName;
    if (QFileInfo(name).suffix().isEmpty()) {
        name += QStringLiteral(".xlsx");
    }

    // Only what the unit on screen gave or the user typed for it: an empty input would go
    // out as whatever number the form holds, and be written to a unit on the next import.
    // The rows of the others are left out, so the workbook imports as it stands.
    QList<ParameterWorkbook::Row> rows;
    bool anyValue = false;
    const int count = qMin(labels.size(), inputs.size());
    for (int i = 0; i < count; ++i) {
        QWidget *input = inputs.at(i);
        // A workbook gets copied and mailed around; a unit's password does not go with it,
        // its row stays empty.
        const bool password = isPassword(input);
        if (!password && !m_known.contains(input)) {
            continue;
        }
        ParameterWorkbook::Row row;
        row.address = input->property("address").toString().trimmed();
        row.name = labels.at(i)->text();
        row.name.chop(1);
        if (!password) {
            const QString text = ParameterValue::exportText(input);
            row.value = text;
            anyValue = anyValue || !text.isEmpty();
        }
        rows.append(row);
    }
    if (!anyValue) {
        MsgBox::error(title, tr("Nothing to export: no value was read from the selected unit. "
                                "Read its parameters first."));
        return;
    }
    form->btnExportParm->setEnabled(false);
    // A failed save leaves whatever was under that name; the user learns the file and why.
    QString failure;
    const bool saved = ParameterWorkbook::save(name, rows, &failure);

    const QPointer<Configure> self(this);
    if (saved) {
        MsgBox::info(title, tr("Export complete."));
    } else {
        MsgBox::error(title, failure.isEmpty() ? tr("Export fail.")
                                               : tr("Export fail.") + QLatin1Char('\n') + failure);
    }
    if (self) {
        form->btnExportParm->setEnabled(true);
    }
}

void Configure::onBtnImportParmClicked()
{
    if (m_sequenceRunning) {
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

bool Configure::readWorkbook(const QString &fileName, ParameterWorkbook::Status *status,
                             QList<ParameterWorkbook::Row> *rows)
{
    const QPointer<Configure> self(this);
    auto *thread = new QThread(this);
    auto *reader = new WorkbookReader(fileName, inputs.size());
    reader->moveToThread(thread);
    m_workbookThread = thread;
    *status = ParameterWorkbook::Status::Stopped;

    QEventLoop loop;
    connect(reader, &WorkbookReader::readDone, &loop,
            [&](ParameterWorkbook::Status read, const QList<ParameterWorkbook::Row> &readRows) {
                *status = read;
                *rows = readRows;
                loop.quit();
            });
    // The page going ends the wait after its destructor stopped the thread.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(thread, &QThread::started, reader, &WorkbookReader::doRead);
    connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
    loop.exec();
    return !self.isNull();
}

bool Configure::planImport(const QString &fileName, QList<PlannedWrite> *plan,
                           QList<RowLine> *skipped, QStringList *problems)
{
    QList<ParameterWorkbook::Row> rows;
    ParameterWorkbook::Status status = ParameterWorkbook::Status::Stopped;
    if (!readWorkbook(fileName, &status, &rows)) {
        return false;
    }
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
    case ParameterWorkbook::Status::Ok:
        break;
    }

    const auto rowLabel = [](const ParameterWorkbook::Row &row, const QString &name) {
        return tr("Row %1 (%2)").arg(row.row).arg(name);
    };
    const auto problem = [&](const ParameterWorkbook::Row &row, const QString &name,
                             const QString &reason) {
        problems->append(tr("%1: %2").arg(rowLabel(row, name), reason));
    };
    const auto skip = [&](const ParameterWorkbook::Row &row, const QString &name,
                          const QString &reason) {
        skipped->append({row.row, tr("%1: %2").arg(rowLabel(row, name), reason)});
    };

    QList<PlannedWrite> passwords;
    QList<PlannedWrite> others;
    // The first row of each register: a second one (E00B and e00b, a copied row) leaves it
    // unclear which value the user meant.
    QMap<int, int> firstRows;
    for (const ParameterWorkbook::Row &row : qAsConst(rows)) {
        const int reg = workbookRegister(row.address);
        if (reg < 0) {
            skip(row, row.address,
                 tr("skipped, the address is not a register number as parameter.xml writes it "
                    "(hexadecimal, such as E014)."));
            continue;
        }
        const int index = inputIndexOfAddress(reg);
        if (index < 0) {
            skip(row, row.address, tr("skipped, no parameter on this page has this address."));
            continue;
        }
        QWidget *input = inputs.at(index);
        if (firstRows.contains(reg)) {
            problem(row, nameOf(input),
                    tr("a second row for register %1 (the first is row %2)")
                        .arg(row.address.toUpper())
                        .arg(firstRows.value(reg)));
            continue;
        }
        firstRows.insert(reg, row.row);
        if (isPassword(input)) {
            // An empty password cell is how an exported workbook comes: no password is set.
            const QString text = ParameterValue::cellText(row.value);
            if (text.isEmpty()) {
                continue;
            }
            quint16 value = 0;
            if (!ParameterValue::passwordRegister(text, &value)) {
                problem(row, nameOf(input), tr("the password must be a number from 0 to 65535"));
                continue;
            }
            PlannedWrite write = plannedWrite(index, {value}, rowLabel(row, nameOf(input)));
            write.row = row.row;
            write.value = text.trimmed();
            // The input password opens the unit for the writes after it.
            if (input == form->inputValueR01) {
                passwords.prepend(write);
            } else {
                others.append(write);
            }
            continue;
        }
        QVariant value;
        switch (ParameterValue::cellValue(input, row.value, &value)) {
        case ParameterValue::Verdict::Ok: {
            PlannedWrite write = plannedWrite(index, ParameterValue::registersOfValue(input, value),
                                              rowLabel(row, nameOf(input)));
            write.row = row.row;
            write.value = value;
            others.append(write);
            break;
        }
        case ParameterValue::Verdict::NotANumber:
            problem(row, nameOf(input), tr("not a number"));
            break;
        case ParameterValue::Verdict::OutOfRange:
            problem(row, nameOf(input), tr("outside the allowed range"));
            break;
        case ParameterValue::Verdict::NoSuchOption:
            problem(row, nameOf(input), tr("not one of the choices"));
            break;
        case ParameterValue::Verdict::NotADateTime:
            problem(row, nameOf(input), tr("not a date and time"));
            break;
        case ParameterValue::Verdict::DoesNotFit:
            problem(row, nameOf(input), tr("the value does not fit its register"));
            break;
        }
    }
    *plan = passwords + others;
    return problems->isEmpty();
}

void Configure::importWorkbook(const QString &fileName)
{
    const QString title = form->btnImportParm->text();
    if (m_sequenceRunning || !deviceReady(title)) {
        return;
    }
    const int server = DeviceSelection::currentAddress();
    const QPointer<Configure> self(this);
    m_sequenceRunning = true;
    setButtonsEnabled(false);
    const auto endRun = [this] {
        m_sequenceRunning = false;
        setButtonsEnabled(true);
    };

    // Every row is checked before the first is written: a workbook with a wrong value
    // changes nothing on the device.
    QList<PlannedWrite> plan;
    QList<RowLine> notWritten;
    QStringList problems;
    const bool planned = planImport(fileName, &plan, &notWritten, &problems);
    if (!self) {
        return;
    }
    if (!planned) {
        MsgBox::error(title, tr("Nothing was imported.") + QLatin1Char('\n') + listed(problems));
        if (self) {
            endRun();
        }
        return;
    }

    // The unit's address goes last, and only when the user wants this unit to have it: a
    // workbook from another unit would otherwise give two units on one line one address.
    // Every row of that register follows the one answer.
    QList<PlannedWrite> addressWrites;
    for (int i = plan.size() - 1; i >= 0; --i) {
        if (inputs.value(plan.at(i).index) == addressInput()) {
            addressWrites.prepend(plan.takeAt(i));
        }
    }
    if (!addressWrites.isEmpty()) {
        const PlannedWrite addressWrite = addressWrites.last();
        const int wanted = addressWrite.value.toInt();
        if (wanted != server &&
            MsgBox::question(title,
                             tr("The workbook sets the RS485 address to %1, but the selected "
                                "unit has the address %2. Two units with one address on the "
                                "line cannot be told apart.\nGive this unit the address %1?")
                                 .arg(wanted)
                                 .arg(server)) != 1) {
            if (!self) {
                return;
            }
            notWritten.append(
                {addressWrite.row,
                 tr("%1: skipped, the new address %2 was not confirmed; the unit keeps %3.")
                     .arg(addressWrite.label)
                     .arg(wanted)
                     .arg(server)});
        } else if (self) {
            plan.append(addressWrite);
        }
    }
    if (!self) {
        return;
    }

    const RunEnd end = plan.isEmpty() ? RunEnd::Done : runWrites(server, plan, &notWritten);
    if (end == RunEnd::PageGone) {
        return;
    }
    std::stable_sort(notWritten.begin(), notWritten.end(),
                     [](const RowLine &a, const RowLine &b) { return a.first < b.first; });
    QStringList lines;
    for (const RowLine &line : qAsConst(notWritten)) {
        lines.append(line.second);
    }
    if (end == RunEnd::Done && lines.isEmpty()) {
        MsgBox::info(title, tr("Import complete."));
    } else {
        reportRun(title, end, tr("These rows were not written:"), lines);
    }
    if (self) {
        endRun();
    }
}
