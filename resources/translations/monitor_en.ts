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
    <message>
        <source>Are you sure to start the device?</source>
        <translation>Do you want to start the device?</translation>
    </message>
    <message>
        <source>Are you sure to shutdown the device?</source>
        <translation>Do you want to shut down the device?</translation>
    </message>
    <message>
        <source>The unit did not start.</source>
        <translation>The unit did not start.</translation>
    </message>
    <message>
        <source>The unit did not shutdown.</source>
        <translation>The unit did not shut down.</translation>
    </message>
    <message>
        <source>The unit was not reset.</source>
        <translation>The unit was not reset.</translation>
    </message>
    <message>
        <source>The unit refused it: it does not know this command (exception 1).</source>
        <translation>The unit refused it: it does not know this command (exception 1).</translation>
    </message>
    <message>
        <source>The unit refused it: it has no such register (exception 2).</source>
        <translation>The unit refused it: it has no such register (exception 2).</translation>
    </message>
    <message>
        <source>The unit refused it: the value is not allowed (exception 3).</source>
        <translation>The unit refused it: the value is not allowed (exception 3).</translation>
    </message>
    <message>
        <source>The unit refused it: it cannot carry it out now (exception 4).</source>
        <translation>The unit refused it: it cannot carry it out now (exception 4).</translation>
    </message>
    <message>
        <source>The unit refused it: it is busy (exception 6).</source>
        <translation>The unit refused it: it is busy (exception 6).</translation>
    </message>
    <message>
        <source>The unit did not answer.</source>
        <translation>The unit did not answer.</translation>
    </message>
    <message>
        <source>It was not sent: the line stayed busy or the port is closed.</source>
        <translation>It was not sent: the line stayed busy or the port is closed.</translation>
    </message>
    <message>
        <source>It was not sent: the unit does not answer.</source>
        <translation>It was not sent: the unit does not answer.</translation>
    </message>
    <message>
        <source>It was not sent: the port is closed.</source>
        <translation>It was not sent: the port is closed.</translation>
    </message>
    <message>
        <source>The unit refused it (exception %1).</source>
        <translation>The unit refused it (exception %1).</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>No valid answer came to the start: the unit may have carried it out. The switch shows the state the unit reported last.</source>
        <translation>No valid answer came to the start: the unit may have carried it out. The switch shows the state the unit reported last.</translation>
    </message>
    <message>
        <source>No valid answer came to the shutdown: the unit may have carried it out. The switch shows the state the unit reported last.</source>
        <translation>No valid answer came to the shutdown: the unit may have carried it out. The switch shows the state the unit reported last.</translation>
    </message>
    <message>
        <source>No valid answer came to the reset: the unit may have been reset.</source>
        <translation>No valid answer came to the reset: the unit may have been reset.</translation>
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
