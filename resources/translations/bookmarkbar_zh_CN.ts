<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kv_Control_BkmkBar</name>
    <message>
        <source>Open in new window</source>
        <translation>新建窗口打开</translation>
    </message>
    <message>
        <source>Open in new tab page</source>
        <translation>新建标签页打开</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>新建文件夹</translation>
    </message>
    <message>
        <source>Add new bookmark</source>
        <translation>添加新书签</translation>
    </message>
    <message>
        <source>Show bookmark bar</source>
        <translation>显示书签栏</translation>
    </message>
    <message>
        <source>Other bookmarks</source>
        <translation>其它书签</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>（空）</translation>
    </message>
    <message>
        <source>Modity bookmark</source>
        <translation>修改书签</translation>
    </message>
</context>
<context>
    <name>BookmarkMenu</name>
    <message>
        <source>Open in new tab page</source>
        <translation>新建标签页打开</translation>
    </message>
    <message>
        <source>Open in new window</source>
        <translation>新建窗口打开</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>新建文件夹</translation>
    </message>
    <message>
        <source>Add new bookmark</source>
        <translation>添加新书签</translation>
    </message>
</context>
</TS>
