<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CurvePanel</name>
    <message>
        <source>Curve</source>
        <translation>Curves</translation>
    </message>
    <message>
        <source>Export data</source>
        <translation>Export data</translation>
    </message>
    <message>
        <source>Please select one device from left.</source>
        <translation>Please select a device on the left.</translation>
    </message>
    <message>
        <source>Exporting...</source>
        <translation>Exporting...</translation>
    </message>
    <message>
        <source>Export fail.</source>
        <translation>Export failed.</translation>
    </message>
    <message>
        <source>Export complete.</source>
        <translation>Export complete.</translation>
    </message>
</context>
<context>
    <name>ExportCurveThread</name>
    <message>
        <source>sequence</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>device</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>No file or no device was given.</source>
        <translation>No file or no device was given.</translation>
    </message>
    <message>
        <source>The export was stopped.</source>
        <translation>The export was stopped.</translation>
    </message>
    <message>
        <source>Device %1 has no samples to export.</source>
        <translation>Device %1 has no samples to export.</translation>
    </message>
</context>
</TS>
