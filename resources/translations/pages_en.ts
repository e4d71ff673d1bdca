<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Curve</name>
    <message>
        <source>Start record</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>Export data</source>
        <translation>Export data</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>Fault record %1 could not be read.</source>
        <translation>Fault record %1 could not be read.</translation>
    </message>
    <message>
        <source>Fault record %1 was refused by the unit (exception %2).</source>
        <translation>Fault record %1 was refused by the unit (exception %2).</translation>
    </message>
    <message>
        <source>Refused by the unit (exception %1)</source>
        <translation>Refused by the unit (exception %1)</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Fault code</source>
        <translation>Fault code</translation>
    </message>
    <message>
        <source>Fault name</source>
        <translation>Fault name</translation>
    </message>
    <message>
        <source>Fault time</source>
        <translation>Fault time</translation>
    </message>
    <message>
        <source>Troubleshooting tips</source>
        <translation>Troubleshooting tips</translation>
    </message>
    <message>
        <source>Please select one device from left.</source>
        <translation>Please select a device on the left.</translation>
    </message>
    <message>
        <source>Serial port is not opened.</source>
        <translation>The serial port is not open.</translation>
    </message>
    <message>
        <source>Can not find address in app.xml</source>
        <translation>Cannot find the address in app.xml.</translation>
    </message>
    <message>
        <source>The unit did not answer: its fault history could not be read.</source>
        <translation>The unit did not answer: its fault history could not be read.</translation>
    </message>
</context>
<context>
    <name>Statistics</name>
    <message>
        <source>Nearly 7 days:</source>
        <translation>Last 7 days:</translation>
    </message>
</context>
<context>
    <name>StatisticsBarPanel</name>
    <message>
        <source>The unit refused today&apos;s value (exception %1).</source>
        <translation>The unit refused today&apos;s value (exception %1).</translation>
    </message>
    <message>
        <source>The unit refused the values of the last seven days (exception %1).</source>
        <translation>The unit refused the values of the last seven days (exception %1).</translation>
    </message>
</context>
</TS>
