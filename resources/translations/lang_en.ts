<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Communication</name>
    <message>
        <source>Serial port settings</source>
        <translation>Serial port settings</translation>
    </message>
    <message>
        <source>Comm port:</source>
        <translation>Serial port:</translation>
    </message>
    <message>
        <source>Communication baud rate:</source>
        <translation>Baud rate:</translation>
    </message>
    <message>
        <source>Data bit:</source>
        <translation>Data bits:</translation>
    </message>
    <message>
        <source>Check bit:</source>
        <translation>Parity:</translation>
    </message>
    <message>
        <source>Stop bit:</source>
        <translation>Stop bits:</translation>
    </message>
    <message>
        <source>Flow control:</source>
        <translation>Flow control:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>Software</translation>
    </message>
    <message>
        <source>Communication data</source>
        <translation>Communication data</translation>
    </message>
    <message>
        <source>Record data:</source>
        <translation>Record traffic:</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>send</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>receive</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>comm port:%1 baud rate:%2 success communication:opened</source>
        <translation>Serial port: %1, baud rate: %2, port opened</translation>
    </message>
    <message>
        <source>comm port:%1 baud rate:%2 fail communication:closed</source>
        <translation>Serial port: %1, baud rate: %2, port closed</translation>
    </message>
</context>
<context>
    <name>Home</name>
    <message>
        <source>address:%1</source>
        <translation>address:%1</translation>
    </message>
    <message>
        <source>phase %1</source>
        <translation>phase %1</translation>
    </message>
    <message>
        <source>Stand-alone</source>
        <translation>Stand-alone</translation>
    </message>
    <message>
        <source>Parallel system-single phase</source>
        <translation>Parallel system, single-phase</translation>
    </message>
    <message>
        <source>Parallel system-two phase</source>
        <translation>Parallel system, split-phase</translation>
    </message>
    <message>
        <source>Parallel system-tree phase</source>
        <translation>Parallel system, three-phase</translation>
    </message>
    <message>
        <source>MAIN PAGE</source>
        <translation>MAIN PAGE</translation>
    </message>
    <message>
        <source>STATISTICS</source>
        <translation>STATISTICS</translation>
    </message>
    <message>
        <source>HISTORY</source>
        <translation>HISTORY</translation>
    </message>
    <message>
        <source>COMMUNICATION</source>
        <translation>COMMUNICATION</translation>
    </message>
    <message>
        <source>CONFIGURE</source>
        <translation>CONFIGURE</translation>
    </message>
    <message>
        <source>FIRMWARE</source>
        <translation>FIRMWARE</translation>
    </message>
    <message>
        <source>HELP</source>
        <translation>HELP</translation>
    </message>
    <message>
        <source>Alarm:</source>
        <translation>Alarm:</translation>
    </message>
    <message>
        <source>Fault:</source>
        <translation>Fault:</translation>
    </message>
    <message>
        <source>Dest file is not exists.</source>
        <translation>The file does not exist.</translation>
    </message>
    <message>
        <source>Starting dest file fail.</source>
        <translation>The file could not be opened.</translation>
    </message>
    <message>
        <source>Can not find app.xml</source>
        <translation>Cannot find app.xml.</translation>
    </message>
    <message>
        <source>Can not find %1 in app.xml</source>
        <translation>Cannot find %1 in app.xml.</translation>
    </message>
    <message>
        <source>%1 is not a valid path</source>
        <translation>%1 is not a valid path.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Are you sure to quit?</source>
        <translation>Do you want to quit?</translation>
    </message>
    <message>
        <source>%1 bytes, more than the %2 it may hold; not read</source>
        <translation>%1 bytes, more than the %2 it may hold; not read</translation>
    </message>
    <message>
        <source>logo picture (line 3)</source>
        <translation>logo picture (line 3)</translation>
    </message>
    <message>
        <source>not a picture, or more than %1 x %1 pixels; not shown</source>
        <translation>not a picture, or more than %1 x %1 pixels; not shown</translation>
    </message>
    <message>
        <source>the whole file</source>
        <translation>the whole file</translation>
    </message>
</context>
<context>
    <name>LineScheduler</name>
    <message>
        <source>Comm is closed.</source>
        <translation>The serial port is closed.</translation>
    </message>
    <message>
        <source>Not sent: the device does not answer.</source>
        <translation>Not sent: the device does not answer.</translation>
    </message>
    <message>
        <source>Not sent: too many requests wait for the line.</source>
        <translation>Not sent: too many requests wait for the line.</translation>
    </message>
    <message>
        <source>Not sent: the line was busy.</source>
        <translation>Not sent: the line was busy.</translation>
    </message>
    <message>
        <source>commands to unit %1</source>
        <translation>commands to unit %1</translation>
    </message>
    <message>
        <source>probes of unit %1</source>
        <translation>probes of unit %1</translation>
    </message>
    <message>
        <source>periodic reads of unit %1</source>
        <translation>periodic reads of unit %1</translation>
    </message>
    <message>
        <source>late answers of other units</source>
        <translation>late answers of other units</translation>
    </message>
    <message>
        <source>Not sent: for %1 s the line carried other work: %2.</source>
        <translation>Not sent: for %1 s the line carried other work: %2.</translation>
    </message>
</context>
<context>
    <name>LogoInfoDialog</name>
    <message>
        <source>title</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>logoImage</source>
        <translation>Logo image</translation>
    </message>
    <message>
        <source>productImage</source>
        <translation>Product image</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Save information fail.</source>
        <translation>The information could not be saved.</translation>
    </message>
</context>
<context>
    <name>LogReader</name>
    <message>
        <source>%1 was missing: a new, empty one was made in its place.</source>
        <translation>%1 was missing: a new, empty one was made in its place.</translation>
    </message>
    <message>
        <source>%1 was removed while the program ran: a new, empty one was made in its place.</source>
        <translation>%1 was removed while the program ran: a new, empty one was made in its place.</translation>
    </message>
    <message>
        <source>%1 was replaced while the program ran: what is stored from now on goes into the new file.</source>
        <translation>%1 was replaced while the program ran: what is stored from now on goes into the new file.</translation>
    </message>
    <message>
        <source>Open db fail.</source>
        <translation>The database could not be opened.</translation>
    </message>
    <message>
        <source>Database %1: %2</source>
        <translation>Database %1: %2</translation>
    </message>
    <message>
        <source>Read configuration from db fail.</source>
        <translation>The settings could not be read from the database.</translation>
    </message>
    <message>
        <source>Save configuration to db fail.</source>
        <translation>The settings could not be saved to the database.</translation>
    </message>
    <message>
        <source>Read device from db fail.</source>
        <translation>The device list could not be read from the database.</translation>
    </message>
    <message>
        <source>Save device to db fail.</source>
        <translation>The device list could not be saved to the database.</translation>
    </message>
    <message>
        <source>Read fault from db fail.</source>
        <translation>The fault list could not be read from the database.</translation>
    </message>
    <message>
        <source>Write log to db fail.</source>
        <translation>The log could not be written to the database.</translation>
    </message>
    <message>
        <source>Record fault history to db fail.</source>
        <translation>The fault history could not be saved to the database.</translation>
    </message>
    <message>
        <source>Save curve to db fail.</source>
        <translation>The curve could not be saved to the database.</translation>
    </message>
    <message>
        <source>Read curve from db fail.</source>
        <translation>The curve could not be read from the database.</translation>
    </message>
    <message>
        <source>Purge curve in db fail.</source>
        <translation>Old curve data could not be removed from the database.</translation>
    </message>
    <message>
        <source>QSQLITE is not available.</source>
        <translation>The database driver QSQLITE is not available.</translation>
    </message>
    <message>
        <source>The database connection belongs to another thread.</source>
        <translation>The database connection belongs to another thread.</translation>
    </message>
</context>
<context>
    <name>LogoPicture</name>
    <message>
        <source>%1 is too large for a logo: at most %2 x %3 pixels and %4 MB.</source>
        <translation>%1 is too large for a logo: at most %2 x %3 pixels and %4 MB.</translation>
    </message>
    <message>
        <source>%1 is not a picture.</source>
        <translation>%1 is not a picture.</translation>
    </message>
</context>
<context>
    <name>ModBus</name>
    <message>
        <source>Bytes came that answered no request.</source>
        <translation>Bytes came that answered no request.</translation>
    </message>
    <message>
        <source>The reply does not answer the request.</source>
        <translation>The reply does not answer the request.</translation>
    </message>
</context>
<context>
    <name>ModBusThread</name>
    <message>
        <source>Connection lost.</source>
        <translation>Connection lost.</translation>
    </message>
    <message>
        <source>Comm is closed.</source>
        <translation>The serial port is closed.</translation>
    </message>
    <message>
        <source>Not Connected.</source>
        <translation>Not connected.</translation>
    </message>
</context>
<context>
    <name>MsgBox</name>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>NoticeBoard</name>
    <message>
        <source>not a hexadecimal register address; the item reads nothing</source>
        <translation>not a hexadecimal register address; the item reads nothing</translation>
    </message>
    <message>
        <source>%1 is missing.</source>
        <translation>%1 is missing.</translation>
    </message>
    <message>
        <source>%1 cannot be read.</source>
        <translation>%1 cannot be read.</translation>
    </message>
    <message>
        <source>%1 describes nothing.</source>
        <translation>%1 describes nothing.</translation>
    </message>
    <message>
        <source>%1, %2: %3</source>
        <translation>%1, %2: %3</translation>
    </message>
    <message>
        <source>not a hexadecimal register address</source>
        <translation>not a hexadecimal register address</translation>
    </message>
    <message>
        <source>not a hexadecimal register address; the item reads nothing</source>
        <translation>not a hexadecimal register address; the item reads nothing</translation>
    </message>
</context>
<context>
    <name>NoticeLine</name>
    <message numerus="yes">
        <source> (and %n more)</source>
        <translation>
            <numerusform> (and %n more)</numerusform>
            <numerusform> (and %n more)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PendingChanges</name>
    <message>
        <source>Database %1 is in use by another program; changes are kept and stored when it is free.</source>
        <translation>Database %1 is in use by another program; changes are kept and stored when it is free.</translation>
    </message>
</context>
<context>
    <name>SearchDevicePanel</name>
    <message>
        <source>Comm port:</source>
        <translation>Serial port:</translation>
    </message>
    <message>
        <source>Open comm:</source>
        <translation>Open port:</translation>
    </message>
    <message>
        <source>Start address:</source>
        <translation>Start address:</translation>
    </message>
    <message>
        <source>End address:</source>
        <translation>End address:</translation>
    </message>
    <message>
        <source>Search device</source>
        <translation>Search devices</translation>
    </message>
    <message>
        <source>Open comm fail.</source>
        <translation>The serial port could not be opened.</translation>
    </message>
    <message>
        <source>Cannot read the serial settings from %1.</source>
        <translation>Cannot read the serial settings from %1.</translation>
    </message>
    <message>
        <source>Can not read RS485 modbus address.</source>
        <translation>Cannot read the RS485 Modbus address.</translation>
    </message>
    <message>
        <source>Com port is not opened!</source>
        <translation>The serial port is not open.</translation>
    </message>
    <message>
        <source>End address must greater than start address!</source>
        <translation>The end address must not be less than the start address.</translation>
    </message>
    <message>
        <source>The serial port %1 was lost: the line is closed. Plug the adapter in again and open the port with the switch.</source>
        <translation>The serial port %1 was lost: the line is closed. Plug the adapter in again and open the port with the switch.</translation>
    </message>
</context>
<context>
    <name>QModbusClient</name>
    <message>
        <source>An invalid response has been received.</source>
        <translation>An invalid response has been received.</translation>
    </message>
    <message>
        <source>Device not connected.</source>
        <translation>Device not connected.</translation>
    </message>
    <message>
        <source>Invalid Modbus request.</source>
        <translation>Invalid Modbus request.</translation>
    </message>
    <message>
        <source>Modbus Exception Response.</source>
        <translation>Modbus Exception Response.</translation>
    </message>
    <message>
        <source>Reply aborted due to connection closure.</source>
        <translation>Reply aborted due to connection closure.</translation>
    </message>
    <message>
        <source>Request timeout.</source>
        <translation>Request timeout.</translation>
    </message>
</context>
<context>
    <name>CommSettings</name>
    <message>
        <source>a number of stop bits: 1 or 2</source>
        <translation>a number of stop bits: 1 or 2</translation>
    </message>
    <message>
        <source>1 or 2 stop bits can be used</source>
        <translation>1 or 2 stop bits can be used</translation>
    </message>
    <message>
        <source>The serial settings in %1 cannot open a port: the setting &quot;%2&quot; holds &quot;%3&quot;, which the serial ports of this system cannot take: %4.</source>
        <translation>The serial settings in %1 cannot open a port: the setting &quot;%2&quot; holds &quot;%3&quot;, which the serial ports of this system cannot take: %4.</translation>
    </message>
    <message>
        <source>The serial settings file %1 is larger than %2 KB, far larger than serial settings are: it is not read.</source>
        <translation>The serial settings file %1 is larger than %2 KB, far larger than serial settings are: it is not read.</translation>
    </message>
    <message>
        <source>The serial settings in %1 cannot open a port: the setting &quot;%2&quot; holds &quot;%3&quot;, where %4 belongs.</source>
        <translation>The serial settings in %1 cannot open a port: the setting &quot;%2&quot; holds &quot;%3&quot;, where %4 belongs.</translation>
    </message>
    <message>
        <source>one of the baud rates the communication page offers: %1</source>
        <translation>one of the baud rates the communication page offers: %1</translation>
    </message>
    <message>
        <source>a number of data bits from 5 to 8</source>
        <translation>a number of data bits from 5 to 8</translation>
    </message>
    <message>
        <source>a parity: N, E, O, M or S, or its name: None, Even, Odd, Mark or Space</source>
        <translation>a parity: N, E, O, M or S, or its name: None, Even, Odd, Mark or Space</translation>
    </message>
    <message>
        <source>a number of stop bits: 1, 1.5 or 2</source>
        <translation>a number of stop bits: 1, 1.5 or 2</translation>
    </message>
    <message>
        <source>a flow control: 0, 1 or 2</source>
        <translation>a flow control: 0, 1 or 2</translation>
    </message>
</context>
<context>
    <name>SafeFile</name>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>Cannot save %1: %2</translation>
    </message>
</context>
</TS>
