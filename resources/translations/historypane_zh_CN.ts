<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kv_Widget_History</name>
    <message>
        <source>All</source>
        <translation>所有</translation>
    </message>
    <message>
        <source>Recently Closed</source>
        <translation>最近关闭</translation>
    </message>
    <message>
        <source>Histories</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>search history</source>
        <translation>在历史记录中搜索</translation>
    </message>
    <message>
        <source>quit search</source>
        <translation>退出搜索</translation>
    </message>
    <message>
        <source>manage histories</source>
        <translation>管理历史记录</translation>
    </message>
    <message>
        <source>clear all histories</source>
        <translation>清除浏览数据</translation>
    </message>
    <message>
        <source>show history button</source>
        <translation>在工具栏中显示历史记录按钮</translation>
    </message>
    <message>
        <source>open in new page </source>
        <translation>在新标签页中打开</translation>
    </message>
    <message>
        <source>open in new window</source>
        <translation>在新窗口中打开书签</translation>
    </message>
    <message>
        <source>open in inprivate</source>
        <translation>在无痕窗口中打开</translation>
    </message>
    <message>
        <source>copy link</source>
        <translation>复制链接</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>today - </source>
        <translation>今天 - </translation>
    </message>
    <message>
        <source>yestoday - </source>
        <translation>昨天 - </translation>
    </message>
    <message>
        <source>year</source>
        <translation>年</translation>
    </message>
    <message>
        <source>month</source>
        <translation>月</translation>
    </message>
    <message>
        <source>day</source>
        <translation>日</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>星期一</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>星期二</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>星期三</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>星期四</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>星期五</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>星期六</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>星期日</translation>
    </message>
    <message>
        <source>am</source>
        <translation>上午</translation>
    </message>
    <message>
        <source>pm</source>
        <translation>下午</translation>
    </message>
</context>
<context>
    <name>AllDataDelegate</name>
    <message>
        <source>remove</source>
        <translation>移除</translation>
    </message>
</context>
</TS>
