<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ZELKAssistantPlugin</name>
    <message>
        <source>Warning!</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The hospital data service could not start: port %1 is already in use (by another program, or by this program of another user).

Hospital systems that hand data to the assistant get no answer until it starts. The assistant itself and the other functions work.

To use another port, set &quot;port=&quot; in the [server] group of
%2
and restart the browser.</source>
        <translation>医院数据服务无法启动：端口 %1 已被占用（被其他程序，或其他用户的本程序）。

在服务启动之前，向助手传送数据的医院系统得不到应答。助手本身及其他功能不受影响。

如需改用其他端口，请在以下文件的 [server] 组中设置“port=”：
%2
然后重新启动浏览器。</translation>
    </message>
</context>
</TS>
