<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Curve</name>
    <message>
        <source>Start record</source>
        <translation>开始记录</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>停止记录</translation>
    </message>
    <message>
        <source>Export data</source>
        <translation>导出数据</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>Fault record %1 could not be read.</source>
        <translation>无法读取第 %1 条故障记录。</translation>
    </message>
    <message>
        <source>Fault record %1 was refused by the unit (exception %2).</source>
        <translation>设备拒绝读取第 %1 条故障记录(异常码 %2)。</translation>
    </message>
    <message>
        <source>Refused by the unit (exception %1)</source>
        <translation>设备拒绝读取(异常码 %1)</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Fault code</source>
        <translation>故障代码</translation>
    </message>
    <message>
        <source>Fault name</source>
        <translation>故障名称</translation>
    </message>
    <message>
        <source>Fault time</source>
        <translation>故障时间</translation>
    </message>
    <message>
        <source>Troubleshooting tips</source>
        <translation>处理建议</translation>
    </message>
    <message>
        <source>Please select one device from left.</source>
        <translation>请从左侧选择一台设备。</translation>
    </message>
    <message>
        <source>Serial port is not opened.</source>
        <translation>串口未打开。</translation>
    </message>
    <message>
        <source>Can not find address in app.xml</source>
        <translation>app.xml 中找不到故障记录地址</translation>
    </message>
    <message>
        <source>The unit did not answer: its fault history could not be read.</source>
        <translation>设备没有应答：无法读取其故障历史。</translation>
    </message>
</context>
<context>
    <name>Statistics</name>
    <message>
        <source>Nearly 7 days:</source>
        <translation>近7天：</translation>
    </message>
</context>
<context>
    <name>StatisticsBarPanel</name>
    <message>
        <source>The unit refused today&apos;s value (exception %1).</source>
        <translation>设备拒绝读取今天的数值(异常码 %1)。</translation>
    </message>
    <message>
        <source>The unit refused the values of the last seven days (exception %1).</source>
        <translation>设备拒绝读取近7天的数值(异常码 %1)。</translation>
    </message>
</context>
</TS>
