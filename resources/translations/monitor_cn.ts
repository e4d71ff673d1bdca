<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DeviceInformation</name>
    <message>
        <source>Refused (exception %1)</source>
        <translation>设备拒绝（异常码 %1）</translation>
    </message>
    <message>
        <source>Device information</source>
        <translation>设备信息</translation>
    </message>
    <message>
        <source>Software Version 1:</source>
        <translation>主控软件版本：</translation>
    </message>
    <message>
        <source>Software version 2:</source>
        <translation>副控软件版本：</translation>
    </message>
    <message>
        <source>Bulid time:</source>
        <translation>编译时间：</translation>
    </message>
    <message>
        <source>Product SN:</source>
        <translation>产品序列号：</translation>
    </message>
    <message>
        <source>Power rate:</source>
        <translation>额定功率：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>MeteorLineControl</name>
    <message>
        <source>No valid answer came to the reset: the unit may have been reset.</source>
        <translation>复位没有收到有效应答：设备可能已经复位。</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>shutdown</source>
        <translation>关机</translation>
    </message>
    <message>
        <source>start</source>
        <translation>开机</translation>
    </message>
    <message>
        <source>Are you sure to reset the device?</source>
        <translation>确定要复位设备吗？</translation>
    </message>
    <message>
        <source>Are you sure to start the device?</source>
        <translation>确定要开机吗？</translation>
    </message>
    <message>
        <source>Are you sure to shutdown the device?</source>
        <translation>确定要关机吗？</translation>
    </message>
    <message>
        <source>The unit did not start.</source>
        <translation>设备没有开机。</translation>
    </message>
    <message>
        <source>The unit did not shutdown.</source>
        <translation>设备没有关机。</translation>
    </message>
    <message>
        <source>The unit was not reset.</source>
        <translation>设备没有复位。</translation>
    </message>
    <message>
        <source>The unit refused it: it does not know this command (exception 1).</source>
        <translation>设备拒绝执行：它不认识这个命令（异常码 1）。</translation>
    </message>
    <message>
        <source>The unit refused it: it has no such register (exception 2).</source>
        <translation>设备拒绝执行：它没有这个寄存器（异常码 2）。</translation>
    </message>
    <message>
        <source>The unit refused it: the value is not allowed (exception 3).</source>
        <translation>设备拒绝执行：该值不被允许（异常码 3）。</translation>
    </message>
    <message>
        <source>The unit refused it: it cannot carry it out now (exception 4).</source>
        <translation>设备拒绝执行：它现在无法执行该命令（异常码 4）。</translation>
    </message>
    <message>
        <source>The unit refused it: it is busy (exception 6).</source>
        <translation>设备拒绝执行：设备正忙（异常码 6）。</translation>
    </message>
    <message>
        <source>The unit did not answer.</source>
        <translation>设备没有应答。</translation>
    </message>
    <message>
        <source>It was not sent: the line stayed busy or the port is closed.</source>
        <translation>命令未发送：线路一直繁忙，或串口已关闭。</translation>
    </message>
    <message>
        <source>It was not sent: the unit does not answer.</source>
        <translation>命令未发送：设备没有应答。</translation>
    </message>
    <message>
        <source>It was not sent: the port is closed.</source>
        <translation>命令未发送：串口已关闭。</translation>
    </message>
    <message>
        <source>The unit refused it (exception %1).</source>
        <translation>设备拒绝执行（异常码 %1）。</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1%2</translation>
    </message>
    <message>
        <source>No valid answer came to the start: the unit may have carried it out. The switch shows the state the unit reported last.</source>
        <translation>开机命令没有收到有效应答：设备可能已经执行。开关显示设备最后报告的状态。</translation>
    </message>
    <message>
        <source>No valid answer came to the shutdown: the unit may have carried it out. The switch shows the state the unit reported last.</source>
        <translation>关机命令没有收到有效应答：设备可能已经执行。开关显示设备最后报告的状态。</translation>
    </message>
</context>
<context>
    <name>MainPageReadings</name>
    <message>
        <source>unknown fault</source>
        <translation>未知故障</translation>
    </message>
</context>
</TS>
