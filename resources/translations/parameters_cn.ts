<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Configure</name>
    <message>
        <source>Battery parameter</source>
        <translation>电池参数</translation>
    </message>
    <message>
        <source>Turn to line bypass(V):</source>
        <translation>转市电电压(V)：</translation>
    </message>
    <message>
        <source>Turn to battery output(V):</source>
        <translation>转电池输出电压(V)：</translation>
    </message>
    <message>
        <source>Charge source priority:</source>
        <translation>充电源优先级：</translation>
    </message>
    <message>
        <source>Max charge current(A):</source>
        <translation>最大充电电流(A)：</translation>
    </message>
    <message>
        <source>Battery type:</source>
        <translation>电池类型：</translation>
    </message>
    <message>
        <source>Batt. boost charge voltage(V):</source>
        <translation>电池提升充电电压(V)：</translation>
    </message>
    <message>
        <source>Batt. boost charge time(m):</source>
        <translation>电池提升充电时间(分)：</translation>
    </message>
    <message>
        <source>Batt. float charge voltage(V):</source>
        <translation>电池浮充电压(V)：</translation>
    </message>
    <message>
        <source>Delay shutdown voltage(V):</source>
        <translation>延时关机电压(V)：</translation>
    </message>
    <message>
        <source>Delay shutdown time(S):</source>
        <translation>延时关机时间(秒)：</translation>
    </message>
    <message>
        <source>Battery under voltage(V):</source>
        <translation>电池欠压电压(V)：</translation>
    </message>
    <message>
        <source>Battery Limit voltage(V):</source>
        <translation>电池极限电压(V)：</translation>
    </message>
    <message>
        <source>Equalize charge enable:</source>
        <translation>均衡充电使能：</translation>
    </message>
    <message>
        <source>Equallize charge voltage(V):</source>
        <translation>均衡充电电压(V)：</translation>
    </message>
    <message>
        <source>Equallize charge time(m):</source>
        <translation>均衡充电时间(分)：</translation>
    </message>
    <message>
        <source>Equallize charge timeout(m):</source>
        <translation>均衡充电超时(分)：</translation>
    </message>
    <message>
        <source>Equalize charge interval(day):</source>
        <translation>均衡充电间隔(天)：</translation>
    </message>
    <message>
        <source>Equallize charge manual on:</source>
        <translation>手动均衡充电：</translation>
    </message>
    <message>
        <source>Over discharge recover(V):</source>
        <translation>过放恢复电压(V)：</translation>
    </message>
    <message>
        <source>Max. charge current by solar(A):</source>
        <translation>最大光伏充电电流(A)：</translation>
    </message>
    <message>
        <source>Boost charge recover(V):</source>
        <translation>提升充电恢复电压(V)：</translation>
    </message>
    <message>
        <source>Inverter parameter</source>
        <translation>逆变器参数</translation>
    </message>
    <message>
        <source>Output priority:</source>
        <translation>输出优先级：</translation>
    </message>
    <message>
        <source>Output frequency:</source>
        <translation>输出频率：</translation>
    </message>
    <message>
        <source>Ac input range:</source>
        <translation>交流输入范围：</translation>
    </message>
    <message>
        <source>ECO mode enable:</source>
        <translation>节能模式使能：</translation>
    </message>
    <message>
        <source>Over load restart auto:</source>
        <translation>过载自动重启：</translation>
    </message>
    <message>
        <source>Over temperature restart auto:</source>
        <translation>过温自动重启：</translation>
    </message>
    <message>
        <source>Alarm beep enable:</source>
        <translation>报警蜂鸣使能：</translation>
    </message>
    <message>
        <source>Alarm when input change:</source>
        <translation>输入变化报警：</translation>
    </message>
    <message>
        <source>Turn to bypass when overload:</source>
        <translation>过载转旁路：</translation>
    </message>
    <message>
        <source>Max charge current by line(A):</source>
        <translation>最大市电充电电流(A)：</translation>
    </message>
    <message>
        <source>Split phase (Transformer):</source>
        <translation>分相(变压器)：</translation>
    </message>
    <message>
        <source>RS485 address:</source>
        <translation>RS485地址：</translation>
    </message>
    <message>
        <source>Parallel mode:</source>
        <translation>并机模式：</translation>
    </message>
    <message>
        <source>BMS enable:</source>
        <translation>BMS使能：</translation>
    </message>
    <message>
        <source>BMS protocol:</source>
        <translation>BMS协议：</translation>
    </message>
    <message>
        <source>Battery line mix discharge:</source>
        <translation>电池市电混合放电：</translation>
    </message>
    <message>
        <source>Output voltage:</source>
        <translation>输出电压：</translation>
    </message>
    <message>
        <source>System date time:</source>
        <translation>系统时间：</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Input password:</source>
        <translation>输入密码：</translation>
    </message>
    <message>
        <source>Change password:</source>
        <translation>修改密码：</translation>
    </message>
    <message>
        <source>Factory parameter</source>
        <translation>出厂参数</translation>
    </message>
    <message>
        <source>Customer ID:</source>
        <translation>客户代码：</translation>
    </message>
    <message>
        <source>Power rate(kW):</source>
        <translation>额定功率(kW)：</translation>
    </message>
    <message>
        <source>Function enable:</source>
        <translation>功能使能：</translation>
    </message>
    <message>
        <source>PV voltage rate(V):</source>
        <translation>光伏额定电压(V)：</translation>
    </message>
    <message>
        <source>PV charge current rate(A):</source>
        <translation>光伏额定充电电流(A)：</translation>
    </message>
    <message>
        <source>Debug parameter</source>
        <translation>调试参数</translation>
    </message>
    <message>
        <source>Modbus address(HEX):</source>
        <translation>Modbus地址(十六进制)：</translation>
    </message>
    <message>
        <source>Value(DEC):</source>
        <translation>数值(十进制)：</translation>
    </message>
    <message>
        <source>Get all parameter</source>
        <translation>读取全部参数</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Import parameter</source>
        <translation>导入参数</translation>
    </message>
    <message>
        <source>Export parameter</source>
        <translation>导出参数</translation>
    </message>
    <message>
        <source>sequence</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>*Address</source>
        <translation>*地址</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>*Value</source>
        <translation>*值</translation>
    </message>
</context>
<context>
    <name>WriteLedger</name>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>refused by the device (exception code %1).</source>
        <translation>设备拒绝写入(异常码 %1)。</translation>
    </message>
    <message>
        <source>no valid answer from the device.</source>
        <translation>设备没有有效应答。</translation>
    </message>
    <message>
        <source>the serial port was closed or lost before its answer came: the device may have taken the value.</source>
        <translation>串口在应答到来之前已关闭或断开：设备可能已经写入该值。</translation>
    </message>
    <message>
        <source>not sent: the port is closed.</source>
        <translation>未发送：串口已关闭。</translation>
    </message>
    <message>
        <source>not sent, the device does not answer.</source>
        <translation>未发送，设备没有应答。</translation>
    </message>
    <message>
        <source>not sent, the line stayed busy.</source>
        <translation>未发送，线路一直繁忙。</translation>
    </message>
    <message>
        <source>not sent, another device was selected.</source>
        <translation>未发送，已选择了另一台设备。</translation>
    </message>
</context>
<context>
    <name>ParameterRuns</name>
    <message>
        <source>no valid answer from the device; it may have taken the value, Read shows what it holds.</source>
        <translation>设备没有有效应答；设备可能已经写入该值，读取可查看设备中的值。</translation>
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
        <source>The password must be a number from 0 to 65535.</source>
        <translation>密码必须是0到65535之间的数字。</translation>
    </message>
    <message>
        <source>Modbus address is invalid.</source>
        <translation>Modbus地址无效。</translation>
    </message>
    <message>
        <source>The value must be from 0 to 65535.</source>
        <translation>数值必须在0到65535之间。</translation>
    </message>
    <message>
        <source>Register %1</source>
        <translation>寄存器 %1</translation>
    </message>
    <message>
        <source>These values were not written:</source>
        <translation>以下参数未能写入：</translation>
    </message>
    <message>
        <source>Another device was selected; these values were not written:</source>
        <translation>已选择了另一台设备，以下参数未写入：</translation>
    </message>
    <message>
        <source>Another device was selected; these rows were not written:</source>
        <translation>已选择了另一台设备，以下行未写入：</translation>
    </message>
    <message>
        <source>Nothing was imported.</source>
        <translation>未导入任何参数。</translation>
    </message>
    <message>
        <source>Import complete.</source>
        <translation>导入完成。</translation>
    </message>
    <message>
        <source>The selected device has no address it can be reached at.</source>
        <translation>所选设备没有可通信的地址。</translation>
    </message>
    <message>
        <source>%1: the value does not fit its register.</source>
        <translation>%1：数值超出寄存器范围。</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>未写入任何参数。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>The workbook sets the RS485 address to %1, but the selected unit has the address %2. Two units with one address on the line cannot be told apart.
Give this unit the address %1?</source>
        <translation>工作簿将RS485地址设为%1，但所选设备的地址是%2。同一线路上地址相同的两台设备无法区分。
是否将本设备的地址设为%1？</translation>
    </message>
    <message>
        <source>%1: skipped, the new address %2 was not confirmed; the unit keeps %3.</source>
        <translation>%1：已跳过，新地址%2未经确认；设备保持地址%3。</translation>
    </message>
    <message>
        <source>These rows were not written:</source>
        <translation>以下行未能写入：</translation>
    </message>
</context>
<context>
    <name>ParameterReads</name>
    <message>
        <source>%1: the unit sent %2, which is none of its options.</source>
        <translation>%1：设备发送的值为 %2，不是它的任何一个选项。</translation>
    </message>
    <message>
        <source>%1: the unit sent %2, outside its range of %3 to %4.</source>
        <translation>%1：设备发送的值为 %2，超出其范围 %3 至 %4。</translation>
    </message>
    <message>
        <source>These answers cannot be shown; their inputs were left blank:</source>
        <translation>以下应答无法显示，对应的输入框已留空：</translation>
    </message>
    <message>
        <source>A password cannot be read from the device.</source>
        <translation>密码不能从设备读取。</translation>
    </message>
    <message>
        <source>These values could not be read:</source>
        <translation>以下参数未能读取：</translation>
    </message>
    <message>
        <source>Another device was selected; these values were not read:</source>
        <translation>已选择了另一台设备，以下参数未读取：</translation>
    </message>
</context>
<context>
    <name>ImportPlan</name>
    <message>
        <source>Row %1 has a value but no address: it cannot be told which parameter the value is for.</source>
        <translation>第%1行有数值但没有地址：无法判断该数值属于哪个参数。</translation>
    </message>
    <message>
        <source>Row %1 is empty, but parameter rows follow it: a parameter workbook has no empty rows between its parameters.</source>
        <translation>第%1行为空，但其后还有参数行：参数工作簿的参数之间没有空行。</translation>
    </message>
    <message>
        <source>The workbook has %1 parameter rows, more than the %2 parameters of this page: row %3 and those after it have none to go to.</source>
        <translation>该工作簿有%1个参数行，多于本页面的%2个参数：第%3行及其后各行没有对应的参数。</translation>
    </message>
    <message>
        <source>The workbook has no parameter rows: nothing to import.</source>
        <translation>该工作簿没有参数行：没有可导入的内容。</translation>
    </message>
    <message>
        <source>The file is not an Excel workbook that can be read.</source>
        <translation>该文件不是可读取的Excel工作簿。</translation>
    </message>
    <message>
        <source>The workbook holds no parameter list: the first row of its sheet lacks the columns &quot;*Address&quot; and &quot;*Value&quot;.</source>
        <translation>该工作簿不含参数表：其工作表第一行缺少“*地址”和“*值”列。</translation>
    </message>
    <message>
        <source>The workbook has more than %1 rows; a parameter workbook has one row per parameter, far fewer.</source>
        <translation>该工作簿超过 %1 行；参数工作簿每个参数一行，远少于此。</translation>
    </message>
    <message>
        <source>The workbook unpacks to more than %1 MB in one part; a parameter workbook is far smaller.</source>
        <translation>该工作簿的一个部分解压后超过 %1 MB；参数工作簿远小于此。</translation>
    </message>
    <message>
        <source>the password must be a number from 0 to 65535</source>
        <translation>密码必须是0到65535之间的数字</translation>
    </message>
    <message>
        <source>not a number</source>
        <translation>不是数字</translation>
    </message>
    <message>
        <source>outside the allowed range</source>
        <translation>超出允许范围</translation>
    </message>
    <message>
        <source>not one of the choices</source>
        <translation>不是可选项之一</translation>
    </message>
    <message>
        <source>not a date and time</source>
        <translation>不是日期时间</translation>
    </message>
    <message>
        <source>Row %1 (%2)</source>
        <translation>第%1行(%2)</translation>
    </message>
    <message>
        <source>skipped, the address is not a register number as parameter.xml writes it (hexadecimal, such as E014).</source>
        <translation>已跳过，地址不是parameter.xml所用的寄存器编号格式(十六进制，如E014)。</translation>
    </message>
    <message>
        <source>skipped, no parameter on this page has this address.</source>
        <translation>已跳过，本页没有该地址的参数。</translation>
    </message>
    <message>
        <source>the value does not fit its register</source>
        <translation>数值超出寄存器范围</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>a second row for register %1 (the first is row %2)</source>
        <translation>寄存器 %1 的第二行（第一行是第 %2 行）</translation>
    </message>
</context>
<context>
    <name>ParameterExport</name>
    <message>
        <source>Export complete.</source>
        <translation>导出完成。</translation>
    </message>
    <message>
        <source>Export fail.</source>
        <translation>导出失败。</translation>
    </message>
    <message>
        <source>Nothing to export: no value was read from the selected unit. Read its parameters first.</source>
        <translation>没有可导出的内容：尚未从所选设备读取任何数值。请先读取其参数。</translation>
    </message>
</context>
</TS>
