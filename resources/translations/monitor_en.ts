<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>DeviceInformation</name>
    <message>
        <source>Refused (exception %1)</source>
        <translation>Refused (exception %1)</translation>
    </message>
    <message>
        <source>Device information</source>
        <translation>Device information</translation>
    </message>
    <message>
        <source>Software Version 1:</source>
        <translation>Main CPU firmware:</translation>
    </message>
    <message>
        <source>Software version 2:</source>
        <translation>Secondary CPU firmware:</translation>
    </message>
    <message>
        <source>Bulid time:</source>
        <translation>Build time:</translation>
    </message>
    <message>
        <source>Product SN:</source>
        <translation>Product SN:</translation>
    </message>
    <message>
        <source>Power rate:</source>
        <translation>Power rating:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MeteorLineControl</name>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Are you sure to %1 the device?</source>
        <translation>Do you want to %1 the device?</translation>
    </message>
    <message>
        <source>shutdown</source>
        <translation>shut down</translation>
    </message>
    <message>
        <source>start</source>
        <translation>start</translation>
    </message>
    <message>
        <source>Are you sure to reset the device?</source>
        <translation>Do you want to reset the device?</translation>
    </message>
</context>
<context>
    <name>MainPageReadings</name>
    <message>
        <source>unknown fault</source>
        <translation>unknown fault</translation>
    </message>
</context>
</TS>
