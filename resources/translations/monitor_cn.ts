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
        <source>No valid answer came to the %1: the unit may have carried it out. The switch shows the state the unit reported last.</source>
        <translation>%1没有收到有效应答：设备可能已经执行。开关显示设备最后报告的状态。</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>Are you sure to %1 the device?</source>
        <translation>确定要%1设备吗？</translation>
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
</context>
<context>
    <name>MainPageReadings</name>
    <message>
        <source>unknown fault</source>
        <translation>未知故障</translation>
    </message>
</context>
</TS>
