<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kv_Control_TabBar</name>
    <message>
        <source>New tab</source>
        <translation>新建标签页</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>重新加载</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>关闭标签页</translation>
    </message>
    <message>
        <source>Close other tabs</source>
        <translation>关闭其他标签页</translation>
    </message>
    <message>
        <source>Close all on the right</source>
        <translation>关闭右侧标签页</translation>
    </message>
</context>
<context>
    <name>Kv_Widget_TabWidget</name>
    <message>
        <source>click to add</source>
        <translation>点击添加</translation>
    </message>
    <message>
        <source>minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>showperipheral</source>
        <translation>外设管理</translation>
    </message>
    <message>
        <source>Empty cache</source>
        <translation>清空缓存</translation>
    </message>
    <message>
        <source>maximize</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
</context>
<context>
    <name>Kv_Widget_Bookmark</name>
    <message>
        <source>close bookmarks</source>
        <translation>关闭书签</translation>
    </message>
    <message>
        <source>pin bookmarks</source>
        <translation>固定书签</translation>
    </message>
</context>
<context>
    <name>Kv_Widget_History</name>
    <message>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>close history</source>
        <translation>关闭历史记录</translation>
    </message>
    <message>
        <source>pin history</source>
        <translation>固定历史记录</translation>
    </message>
</context>
<context>
    <name>Kv_Widget_Download</name>
    <message>
        <source>Downloads</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>close download panel</source>
        <translation>关闭下载面板</translation>
    </message>
    <message>
        <source>pin download</source>
        <translation>固定下载</translation>
    </message>
</context>
</TS>
