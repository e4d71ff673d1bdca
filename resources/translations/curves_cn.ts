<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CurvePanel</name>
    <message>
        <source>Curve</source>
        <translation>曲线</translation>
    </message>
    <message>
        <source>Export data</source>
        <translation>导出数据</translation>
    </message>
    <message>
        <source>Please select one device from left.</source>
        <translation>请从左侧选择一台设备。</translation>
    </message>
    <message>
        <source>Exporting...</source>
        <translation>正在导出...</translation>
    </message>
    <message>
        <source>Export fail.</source>
        <translation>导出失败。</translation>
    </message>
    <message>
        <source>Export complete.</source>
        <translation>导出完成。</translation>
    </message>
</context>
<context>
    <name>ExportCurveThread</name>
    <message>
        <source>sequence</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>No file or no device was given.</source>
        <translation>未指定文件或设备。</translation>
    </message>
    <message>
        <source>The export was stopped.</source>
        <translation>导出已停止。</translation>
    </message>
    <message>
        <source>Device %1 has no samples to export.</source>
        <translation>设备 %1 没有可导出的数据。</translation>
    </message>
</context>
</TS>
