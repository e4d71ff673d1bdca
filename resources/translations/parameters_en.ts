<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Configure</name>
    <message>
        <source>Battery parameter</source>
        <translation>Battery parameters</translation>
    </message>
    <message>
        <source>Turn to line bypass(V):</source>
        <translation>Back-to-grid voltage(V):</translation>
    </message>
    <message>
        <source>Turn to battery output(V):</source>
        <translation>Back-to-discharge voltage(V):</translation>
    </message>
    <message>
        <source>Charge source priority:</source>
        <translation>Charge source priority:</translation>
    </message>
    <message>
        <source>Max charge current(A):</source>
        <translation>Max charge current(A):</translation>
    </message>
    <message>
        <source>Battery type:</source>
        <translation>Battery type:</translation>
    </message>
    <message>
        <source>Batt. boost charge voltage(V):</source>
        <translation>Batt. boost charge voltage(V):</translation>
    </message>
    <message>
        <source>Batt. boost charge time(m):</source>
        <translation>Batt. boost charge time(min):</translation>
    </message>
    <message>
        <source>Batt. float charge voltage(V):</source>
        <translation>Batt. float charge voltage(V):</translation>
    </message>
    <message>
        <source>Delay shutdown voltage(V):</source>
        <translation>Delay shutdown voltage(V):</translation>
    </message>
    <message>
        <source>Delay shutdown time(S):</source>
        <translation>Delay shutdown time(s):</translation>
    </message>
    <message>
        <source>Battery under voltage(V):</source>
        <translation>Battery under voltage(V):</translation>
    </message>
    <message>
        <source>Battery Limit voltage(V):</source>
        <translation>Battery limit voltage(V):</translation>
    </message>
    <message>
        <source>Equalize charge enable:</source>
        <translation>Equalize charge enable:</translation>
    </message>
    <message>
        <source>Equallize charge voltage(V):</source>
        <translation>Equalize charge voltage(V):</translation>
    </message>
    <message>
        <source>Equallize charge time(m):</source>
        <translation>Equalize charge time(min):</translation>
    </message>
    <message>
        <source>Equallize charge timeout(m):</source>
        <translation>Equalize charge timeout(min):</translation>
    </message>
    <message>
        <source>Equalize charge interval(day):</source>
        <translation>Equalize charge interval(days):</translation>
    </message>
    <message>
        <source>Equallize charge manual on:</source>
        <translation>Equalize charge now:</translation>
    </message>
    <message>
        <source>Over discharge recover(V):</source>
        <translation>Over-discharge recovery(V):</translation>
    </message>
    <message>
        <source>Max. charge current by solar(A):</source>
        <translation>Max. charge current by solar(A):</translation>
    </message>
    <message>
        <source>Boost charge recover(V):</source>
        <translation>Boost charge recovery(V):</translation>
    </message>
    <message>
        <source>Inverter parameter</source>
        <translation>Inverter parameters</translation>
    </message>
    <message>
        <source>Output priority:</source>
        <translation>Output priority:</translation>
    </message>
    <message>
        <source>Output frequency:</source>
        <translation>Output frequency:</translation>
    </message>
    <message>
        <source>Ac input range:</source>
        <translation>AC input range:</translation>
    </message>
    <message>
        <source>ECO mode enable:</source>
        <translation>ECO mode enable:</translation>
    </message>
    <message>
        <source>Over load restart auto:</source>
        <translation>Auto restart after overload:</translation>
    </message>
    <message>
        <source>Over temperature restart auto:</source>
        <translation>Auto restart after overheating:</translation>
    </message>
    <message>
        <source>Alarm beep enable:</source>
        <translation>Alarm beep enable:</translation>
    </message>
    <message>
        <source>Alarm when input change:</source>
        <translation>Alarm on input source change:</translation>
    </message>
    <message>
        <source>Turn to bypass when overload:</source>
        <translation>Turn to bypass when overload:</translation>
    </message>
    <message>
        <source>Max charge current by line(A):</source>
        <translation>Max charge current by line(A):</translation>
    </message>
    <message>
        <source>Split phase (Transformer):</source>
        <translation>Split phase (Transformer):</translation>
    </message>
    <message>
        <source>RS485 address:</source>
        <translation>RS485 address:</translation>
    </message>
    <message>
        <source>Parallel mode:</source>
        <translation>Parallel mode:</translation>
    </message>
    <message>
        <source>BMS enable:</source>
        <translation>BMS enable:</translation>
    </message>
    <message>
        <source>BMS protocol:</source>
        <translation>BMS protocol:</translation>
    </message>
    <message>
        <source>Battery line mix discharge:</source>
        <translation>Battery and line mixed discharge:</translation>
    </message>
    <message>
        <source>Output voltage:</source>
        <translation>Output voltage:</translation>
    </message>
    <message>
        <source>System date time:</source>
        <translation>System date time:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Input password:</source>
        <translation>Input password:</translation>
    </message>
    <message>
        <source>Change password:</source>
        <translation>Change password:</translation>
    </message>
    <message>
        <source>Factory parameter</source>
        <translation>Factory parameters</translation>
    </message>
    <message>
        <source>Customer ID:</source>
        <translation>Customer ID:</translation>
    </message>
    <message>
        <source>Power rate(kW):</source>
        <translation>Rated power(kW):</translation>
    </message>
    <message>
        <source>Function enable:</source>
        <translation>Function enable:</translation>
    </message>
    <message>
        <source>PV voltage rate(V):</source>
        <translation>Rated PV voltage(V):</translation>
    </message>
    <message>
        <source>PV charge current rate(A):</source>
        <translation>Rated PV charge current(A):</translation>
    </message>
    <message>
        <source>Debug parameter</source>
        <translation>Debug parameters</translation>
    </message>
    <message>
        <source>Modbus address(HEX):</source>
        <translation>Modbus address(HEX):</translation>
    </message>
    <message>
        <source>Value(DEC):</source>
        <translation>Value(DEC):</translation>
    </message>
    <message>
        <source>Get all parameter</source>
        <translation>Read all parameters</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Import parameter</source>
        <translation>Import parameters</translation>
    </message>
    <message>
        <source>Export parameter</source>
        <translation>Export parameters</translation>
    </message>
    <message>
        <source>sequence</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>*Address</source>
        <translation>*Address</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>*Value</source>
        <translation>*Value</translation>
    </message>
</context>
<context>
    <name>WriteLedger</name>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>refused by the device (exception code %1).</source>
        <translation>refused by the device (exception code %1).</translation>
    </message>
    <message>
        <source>no valid answer from the device.</source>
        <translation>no valid answer from the device.</translation>
    </message>
    <message>
        <source>the serial port was closed or lost before its answer came: the device may have taken the value.</source>
        <translation>the serial port was closed or lost before its answer came: the device may have taken the value.</translation>
    </message>
    <message>
        <source>not sent: the port is closed.</source>
        <translation>not sent: the port is closed.</translation>
    </message>
    <message>
        <source>not sent, the device does not answer.</source>
        <translation>not sent, the device does not answer.</translation>
    </message>
    <message>
        <source>not sent, the line stayed busy.</source>
        <translation>not sent, the line stayed busy.</translation>
    </message>
    <message>
        <source>not sent, another device was selected.</source>
        <translation>not sent, another device was selected.</translation>
    </message>
</context>
<context>
    <name>ParameterRuns</name>
    <message>
        <source>Please select one device from left.</source>
        <translation>Please select a device on the left.</translation>
    </message>
    <message>
        <source>Serial port is not opened.</source>
        <translation>The serial port is not open.</translation>
    </message>
    <message>
        <source>The password must be a number from 0 to 65535.</source>
        <translation>The password must be a number from 0 to 65535.</translation>
    </message>
    <message>
        <source>Modbus address is invalid.</source>
        <translation>Modbus address is invalid.</translation>
    </message>
    <message>
        <source>The value must be from 0 to 65535.</source>
        <translation>The value must be from 0 to 65535.</translation>
    </message>
    <message>
        <source>Register %1</source>
        <translation>Register %1</translation>
    </message>
    <message>
        <source>These values were not written:</source>
        <translation>These values were not written:</translation>
    </message>
    <message>
        <source>Another device was selected; these values were not written:</source>
        <translation>Another device was selected; these values were not written:</translation>
    </message>
    <message>
        <source>Another device was selected; these rows were not written:</source>
        <translation>Another device was selected; these rows were not written:</translation>
    </message>
    <message>
        <source>Nothing was imported.</source>
        <translation>Nothing was imported.</translation>
    </message>
    <message>
        <source>Import complete.</source>
        <translation>Import complete.</translation>
    </message>
    <message>
        <source>The selected device has no address it can be reached at.</source>
        <translation>The selected device has no address it can be reached at.</translation>
    </message>
    <message>
        <source>%1: the value does not fit its register.</source>
        <translation>%1: the value does not fit its register.</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Nothing was written.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>The workbook sets the RS485 address to %1, but the selected unit has the address %2. Two units with one address on the line cannot be told apart.
Give this unit the address %1?</source>
        <translation>The workbook sets the RS485 address to %1, but the selected unit has the address %2. Two units with one address on the line cannot be told apart.
Give this unit the address %1?</translation>
    </message>
    <message>
        <source>%1: skipped, the new address %2 was not confirmed; the unit keeps %3.</source>
        <translation>%1: skipped, the new address %2 was not confirmed; the unit keeps %3.</translation>
    </message>
    <message>
        <source>These rows were not written:</source>
        <translation>These rows were not written:</translation>
    </message>
    <message>
        <source>no valid answer from the device; it may have taken the value, Read shows what it holds.</source>
        <translation>no valid answer from the device; it may have taken the value, Read shows what it holds.</translation>
    </message>
</context>
<context>
    <name>ParameterReads</name>
    <message>
        <source>%1: the unit sent %2, which is none of its options.</source>
        <translation>%1: the unit sent %2, which is none of its options.</translation>
    </message>
    <message>
        <source>%1: the unit sent %2, outside its range of %3 to %4.</source>
        <translation>%1: the unit sent %2, outside its range of %3 to %4.</translation>
    </message>
    <message>
        <source>These answers cannot be shown; their inputs were left blank:</source>
        <translation>These answers cannot be shown; their inputs were left blank:</translation>
    </message>
    <message>
        <source>A password cannot be read from the device.</source>
        <translation>A password cannot be read from the device.</translation>
    </message>
    <message>
        <source>These values could not be read:</source>
        <translation>These values could not be read:</translation>
    </message>
    <message>
        <source>Another device was selected; these values were not read:</source>
        <translation>Another device was selected; these values were not read:</translation>
    </message>
</context>
<context>
    <name>ImportPlan</name>
    <message>
        <source>Row %1 has a value but no address: it cannot be told which parameter the value is for.</source>
        <translation>Row %1 has a value but no address: it cannot be told which parameter the value is for.</translation>
    </message>
    <message>
        <source>Row %1 is empty, but parameter rows follow it: a parameter workbook has no empty rows between its parameters.</source>
        <translation>Row %1 is empty, but parameter rows follow it: a parameter workbook has no empty rows between its parameters.</translation>
    </message>
    <message>
        <source>The workbook has %1 parameter rows, more than the %2 parameters of this page: row %3 and those after it have none to go to.</source>
        <translation>The workbook has %1 parameter rows, more than the %2 parameters of this page: row %3 and those after it have none to go to.</translation>
    </message>
    <message>
        <source>The workbook has no parameter rows: nothing to import.</source>
        <translation>The workbook has no parameter rows: nothing to import.</translation>
    </message>
    <message>
        <source>The file is not an Excel workbook that can be read.</source>
        <translation>The file is not an Excel workbook that can be read.</translation>
    </message>
    <message>
        <source>The workbook holds no parameter list: the first row of its sheet lacks the columns &quot;*Address&quot; and &quot;*Value&quot;.</source>
        <translation>The workbook holds no parameter list: the first row of its sheet lacks the columns &quot;*Address&quot; and &quot;*Value&quot;.</translation>
    </message>
    <message>
        <source>The workbook has more than %1 rows; a parameter workbook has one row per parameter, far fewer.</source>
        <translation>The workbook has more than %1 rows; a parameter workbook has one row per parameter, far fewer.</translation>
    </message>
    <message>
        <source>The workbook unpacks to more than %1 MB in one part; a parameter workbook is far smaller.</source>
        <translation>The workbook unpacks to more than %1 MB in one part; a parameter workbook is far smaller.</translation>
    </message>
    <message>
        <source>the password must be a number from 0 to 65535</source>
        <translation>the password must be a number from 0 to 65535</translation>
    </message>
    <message>
        <source>not a number</source>
        <translation>not a number</translation>
    </message>
    <message>
        <source>outside the allowed range</source>
        <translation>outside the allowed range</translation>
    </message>
    <message>
        <source>not one of the choices</source>
        <translation>not one of the choices</translation>
    </message>
    <message>
        <source>not a date and time</source>
        <translation>not a date and time</translation>
    </message>
    <message>
        <source>Row %1 (%2)</source>
        <translation>Row %1 (%2)</translation>
    </message>
    <message>
        <source>skipped, the address is not a register number as parameter.xml writes it (hexadecimal, such as E014).</source>
        <translation>skipped, the address is not a register number as parameter.xml writes it (hexadecimal, such as E014).</translation>
    </message>
    <message>
        <source>skipped, no parameter on this page has this address.</source>
        <translation>skipped, no parameter on this page has this address.</translation>
    </message>
    <message>
        <source>the value does not fit its register</source>
        <translation>the value does not fit its register</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>a second row for register %1 (the first is row %2)</source>
        <translation>a second row for register %1 (the first is row %2)</translation>
    </message>
</context>
<context>
    <name>ParameterExport</name>
    <message>
        <source>Export complete.</source>
        <translation>Export complete.</translation>
    </message>
    <message>
        <source>Export fail.</source>
        <translation>Export failed.</translation>
    </message>
    <message>
        <source>Nothing to export: no value was read from the selected unit. Read its parameters first.</source>
        <translation>Nothing to export: no value was read from the selected unit. Read its parameters first.</translation>
    </message>
</context>
</TS>
