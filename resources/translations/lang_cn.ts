<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Communication</name>
    <message>
        <source>Serial port settings</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>Comm port:</source>
        <translation>串口：</translation>
    </message>
    <message>
        <source>Communication baud rate:</source>
        <translation>通讯波特率：</translation>
    </message>
    <message>
        <source>Data bit:</source>
        <translation>数据位：</translation>
    </message>
    <message>
        <source>Check bit:</source>
        <translation>校验位：</translation>
    </message>
    <message>
        <source>Stop bit:</source>
        <translation>停止位：</translation>
    </message>
    <message>
        <source>Flow control:</source>
        <translation>流控制：</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>硬件</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>软件</translation>
    </message>
    <message>
        <source>Communication data</source>
        <translation>通讯数据</translation>
    </message>
    <message>
        <source>Record data:</source>
        <translation>记录数据：</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>标记校验</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空格校验</translation>
    </message>
    <message>
        <source>send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>receive</source>
        <translation>接收</translation>
    </message>
    <message>
        <source>comm port:%1 baud rate:%2 success communication:opened</source>
        <translation>串口：%1 波特率：%2 通讯成功：已打开</translation>
    </message>
    <message>
        <source>comm port:%1 baud rate:%2 fail communication:closed</source>
        <translation>串口：%1 波特率：%2 通讯失败：已关闭</translation>
    </message>
</context>
<context>
    <name>Home</name>
    <message>
        <source>address:%1</source>
        <translation>地址:%1</translation>
    </message>
    <message>
        <source>phase %1</source>
        <translation>%1相</translation>
    </message>
    <message>
        <source>Stand-alone</source>
        <translation>单机</translation>
    </message>
    <message>
        <source>Parallel system-single phase</source>
        <translation>并机系统-单相</translation>
    </message>
    <message>
        <source>Parallel system-two phase</source>
        <translation>并机系统-两相</translation>
    </message>
    <message>
        <source>Parallel system-tree phase</source>
        <translation>并机系统-三相</translation>
    </message>
    <message>
        <source>MAIN PAGE</source>
        <translation>主页</translation>
    </message>
    <message>
        <source>STATISTICS</source>
        <translation>统计</translation>
    </message>
    <message>
        <source>HISTORY</source>
        <translation>历史</translation>
    </message>
    <message>
        <source>COMMUNICATION</source>
        <translation>通讯</translation>
    </message>
    <message>
        <source>CONFIGURE</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>FIRMWARE</source>
        <translation>固件</translation>
    </message>
    <message>
        <source>HELP</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Alarm:</source>
        <translation>告警：</translation>
    </message>
    <message>
        <source>Fault:</source>
        <translation>故障：</translation>
    </message>
    <message>
        <source>Dest file is not exists.</source>
        <translation>目标文件不存在。</translation>
    </message>
    <message>
        <source>Starting dest file fail.</source>
        <translation>打开目标文件失败。</translation>
    </message>
    <message>
        <source>Can not find app.xml</source>
        <translation>找不到 app.xml</translation>
    </message>
    <message>
        <source>Can not find %1 in app.xml</source>
        <translation>在 app.xml 中找不到 %1</translation>
    </message>
    <message>
        <source>%1 is not a valid path</source>
        <translation>%1 不是有效的路径</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Are you sure to quit?</source>
        <translation>确定要退出吗？</translation>
    </message>
    <message>
        <source>%1 bytes, more than the %2 it may hold; not read</source>
        <translation>%1 字节，超过它最多可容纳的 %2 字节；未读取</translation>
    </message>
    <message>
        <source>logo picture (line 3)</source>
        <translation>标志图片（第 3 行）</translation>
    </message>
    <message>
        <source>not a picture, or more than %1 x %1 pixels; not shown</source>
        <translation>不是图片，或大于 %1 x %1 像素；未显示</translation>
    </message>
    <message>
        <source>the whole file</source>
        <translation>整个文件</translation>
    </message>
</context>
<context>
    <name>LineScheduler</name>
    <message>
        <source>Comm is closed.</source>
        <translation>串口已关闭。</translation>
    </message>
    <message>
        <source>Not sent: the device does not answer.</source>
        <translation>未发送：设备无应答。</translation>
    </message>
    <message>
        <source>Not sent: too many requests wait for the line.</source>
        <translation>未发送：等待线路的请求过多。</translation>
    </message>
    <message>
        <source>Not sent: the line was busy.</source>
        <translation>未发送：线路忙。</translation>
    </message>
    <message>
        <source>commands to unit %1</source>
        <translation>发往设备 %1 的命令</translation>
    </message>
    <message>
        <source>probes of unit %1</source>
        <translation>对设备 %1 的探测</translation>
    </message>
    <message>
        <source>periodic reads of unit %1</source>
        <translation>设备 %1 的周期读取</translation>
    </message>
    <message>
        <source>late answers of other units</source>
        <translation>其他设备的迟到应答</translation>
    </message>
    <message>
        <source>Not sent: for %1 s the line carried other work: %2.</source>
        <translation>未发送：线路在 %1 秒内一直处理其他工作：%2。</translation>
    </message>
</context>
<context>
    <name>LogoInfoDialog</name>
    <message>
        <source>title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>copyright</source>
        <translation>版权</translation>
    </message>
    <message>
        <source>logoImage</source>
        <translation>标志图片</translation>
    </message>
    <message>
        <source>productImage</source>
        <translation>产品图片</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Save information fail.</source>
        <translation>保存信息失败。</translation>
    </message>
</context>
<context>
    <name>LogReader</name>
    <message>
        <source>%1 was missing: a new, empty one was made in its place.</source>
        <translation>%1 已丢失：已在原处新建一个空的数据库。</translation>
    </message>
    <message>
        <source>%1 was removed while the program ran: a new, empty one was made in its place.</source>
        <translation>%1 在程序运行时被删除：已在原处新建一个空的数据库。</translation>
    </message>
    <message>
        <source>%1 was replaced while the program ran: what is stored from now on goes into the new file.</source>
        <translation>%1 在程序运行时被替换：此后保存的数据将写入新的文件。</translation>
    </message>
    <message>
        <source>Open db fail.</source>
        <translation>打开数据库失败。</translation>
    </message>
    <message>
        <source>Database %1: %2</source>
        <translation>数据库 %1：%2</translation>
    </message>
    <message>
        <source>Read configuration from db fail.</source>
        <translation>从数据库读取配置失败。</translation>
    </message>
    <message>
        <source>Save configuration to db fail.</source>
        <translation>保存配置到数据库失败。</translation>
    </message>
    <message>
        <source>Read device from db fail.</source>
        <translation>从数据库读取设备失败。</translation>
    </message>
    <message>
        <source>Save device to db fail.</source>
        <translation>保存设备到数据库失败。</translation>
    </message>
    <message>
        <source>Read fault from db fail.</source>
        <translation>从数据库读取故障失败。</translation>
    </message>
    <message>
        <source>Write log to db fail.</source>
        <translation>写入日志到数据库失败。</translation>
    </message>
    <message>
        <source>Record fault history to db fail.</source>
        <translation>记录故障历史到数据库失败。</translation>
    </message>
    <message>
        <source>Save curve to db fail.</source>
        <translation>保存曲线到数据库失败。</translation>
    </message>
    <message>
        <source>Read curve from db fail.</source>
        <translation>从数据库读取曲线失败。</translation>
    </message>
    <message>
        <source>Purge curve in db fail.</source>
        <translation>清理数据库中的曲线失败。</translation>
    </message>
    <message>
        <source>QSQLITE is not available.</source>
        <translation>数据库驱动 QSQLITE 不可用。</translation>
    </message>
    <message>
        <source>The database connection belongs to another thread.</source>
        <translation>数据库连接属于另一个线程。</translation>
    </message>
</context>
<context>
    <name>LogoPicture</name>
    <message>
        <source>%1 is too large for a logo: at most %2 x %3 pixels and %4 MB.</source>
        <translation>%1 作为标志图片过大：最大 %2 x %3 像素，%4 MB。</translation>
    </message>
    <message>
        <source>%1 is not a picture.</source>
        <translation>%1 不是图片。</translation>
    </message>
</context>
<context>
    <name>ModBus</name>
    <message>
        <source>Bytes came that answered no request.</source>
        <translation>线路上出现了不应答任何请求的字节。</translation>
    </message>
    <message>
        <source>The reply does not answer the request.</source>
        <translation>应答与请求不符。</translation>
    </message>
</context>
<context>
    <name>ModBusThread</name>
    <message>
        <source>Connection lost.</source>
        <translation>连接已断开。</translation>
    </message>
    <message>
        <source>Comm is closed.</source>
        <translation>串口已关闭。</translation>
    </message>
    <message>
        <source>Not Connected.</source>
        <translation>未连接。</translation>
    </message>
</context>
<context>
    <name>MsgBox</name>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>NoticeBoard</name>
    <message>
        <source>not a hexadecimal register address; the item reads nothing</source>
        <translation>不是十六进制寄存器地址；该项不读取任何数据</translation>
    </message>
    <message>
        <source>%1 is missing.</source>
        <translation>缺少 %1。</translation>
    </message>
    <message>
        <source>%1 cannot be read.</source>
        <translation>无法读取 %1。</translation>
    </message>
    <message>
        <source>%1 describes nothing.</source>
        <translation>%1 中没有任何描述。</translation>
    </message>
    <message>
        <source>%1, %2: %3</source>
        <translation>%1，%2：%3</translation>
    </message>
    <message>
        <source>not a hexadecimal register address</source>
        <translation>不是十六进制寄存器地址</translation>
    </message>
    <message>
        <source>not a hexadecimal register address; the item reads nothing</source>
        <translation>不是十六进制寄存器地址；该项不读取任何数据</translation>
    </message>
</context>
<context>
    <name>NoticeLine</name>
    <message numerus="yes">
        <source> (and %n more)</source>
        <translation>
            <numerusform>（另有 %n 条）</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PendingChanges</name>
    <message>
        <source>Database %1 is in use by another program; changes are kept and stored when it is free.</source>
        <translation>数据库 %1 正被其他程序占用；更改已保留，待其空闲后保存。</translation>
    </message>
</context>
<context>
    <name>SearchDevicePanel</name>
    <message>
        <source>Comm port:</source>
        <translation>串口：</translation>
    </message>
    <message>
        <source>Open comm:</source>
        <translation>打开串口：</translation>
    </message>
    <message>
        <source>Start address:</source>
        <translation>起始地址：</translation>
    </message>
    <message>
        <source>End address:</source>
        <translation>结束地址：</translation>
    </message>
    <message>
        <source>Search device</source>
        <translation>搜索设备</translation>
    </message>
    <message>
        <source>Open comm fail.</source>
        <translation>打开串口失败。</translation>
    </message>
    <message>
        <source>Cannot read the serial settings from %1.</source>
        <translation>无法从 %1 读取串口设置。</translation>
    </message>
    <message>
        <source>Can not read RS485 modbus address.</source>
        <translation>无法读取 RS485 Modbus 地址。</translation>
    </message>
    <message>
        <source>Com port is not opened!</source>
        <translation>串口未打开！</translation>
    </message>
    <message>
        <source>End address must greater than start address!</source>
        <translation>结束地址不能小于起始地址！</translation>
    </message>
    <message>
        <source>The serial port %1 was lost: the line is closed. Plug the adapter in again and open the port with the switch.</source>
        <translation>串口 %1 已断开，线路已关闭。请重新插入适配器，再用开关打开串口。</translation>
    </message>
</context>
<context>
    <name>QModbusClient</name>
    <message>
        <source>An invalid response has been received.</source>
        <translation>收到无效的应答。</translation>
    </message>
    <message>
        <source>Device not connected.</source>
        <translation>设备未连接。</translation>
    </message>
    <message>
        <source>Invalid Modbus request.</source>
        <translation>无效的 Modbus 请求。</translation>
    </message>
    <message>
        <source>Modbus Exception Response.</source>
        <translation>Modbus 异常应答：设备拒绝了请求。</translation>
    </message>
    <message>
        <source>Reply aborted due to connection closure.</source>
        <translation>连接已关闭，应答中止。</translation>
    </message>
    <message>
        <source>Request timeout.</source>
        <translation>请求超时。</translation>
    </message>
</context>
<context>
    <name>CommSettings</name>
    <message>
        <source>a number of stop bits: 1 or 2</source>
        <translation>停止位数：1 或 2</translation>
    </message>
    <message>
        <source>1 or 2 stop bits can be used</source>
        <translation>可以使用 1 或 2 位停止位</translation>
    </message>
    <message>
        <source>The serial settings in %1 cannot open a port: the setting &quot;%2&quot; holds &quot;%3&quot;, which the serial ports of this system cannot take: %4.</source>
        <translation>%1 中的串口设置无法打开串口：设置项“%2”的值为“%3”，本系统的串口不支持该值：%4。</translation>
    </message>
    <message>
        <source>The serial settings file %1 is larger than %2 KB, far larger than serial settings are: it is not read.</source>
        <translation>串口设置文件 %1 大于 %2 KB，远大于串口设置应有的大小：不读取该文件。</translation>
    </message>
    <message>
        <source>The serial settings in %1 cannot open a port: the setting &quot;%2&quot; holds &quot;%3&quot;, where %4 belongs.</source>
        <translation>%1 中的串口设置无法打开串口：设置项“%2”的值为“%3”，此处应为%4。</translation>
    </message>
    <message>
        <source>one of the baud rates the communication page offers: %1</source>
        <translation>通讯页面提供的波特率之一：%1</translation>
    </message>
    <message>
        <source>a number of data bits from 5 to 8</source>
        <translation>5 到 8 之间的数据位数</translation>
    </message>
    <message>
        <source>a parity: N, E, O, M or S, or its name: None, Even, Odd, Mark or Space</source>
        <translation>校验方式：N、E、O、M 或 S，或其名称：None、Even、Odd、Mark 或 Space</translation>
    </message>
    <message>
        <source>a number of stop bits: 1, 1.5 or 2</source>
        <translation>停止位数：1、1.5 或 2</translation>
    </message>
    <message>
        <source>a flow control: 0, 1 or 2</source>
        <translation>流控方式：0、1 或 2</translation>
    </message>
</context>
<context>
    <name>SafeFile</name>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
</context>
</TS>
