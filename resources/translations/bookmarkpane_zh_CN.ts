<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kv_Widget_Bookmark</name>
    <message>
        <source>Bookmarks</source>
        <translation>书签</translation>
    </message>
    <message>
        <source>add current to favorites</source>
        <translation>将当前页添加到收藏夹</translation>
    </message>
    <message>
        <source>add bookmark folder</source>
        <translation>添加书签文件夹</translation>
    </message>
    <message>
        <source>search in bookmarks</source>
        <translation>在书签中搜索</translation>
    </message>
    <message>
        <source>more options</source>
        <translation>更多选项</translation>
    </message>
    <message>
        <source>pin bookmark</source>
        <translation>固定书签</translation>
    </message>
    <message>
        <source>close bookmark</source>
        <translation>关闭书签</translation>
    </message>
    <message>
        <source>quit search</source>
        <translation>退出搜索</translation>
    </message>
    <message>
        <source>Search in bookmarks</source>
        <translation>搜索书签</translation>
    </message>
    <message>
        <source>add all to favorites</source>
        <translation>将所有页添加到收藏夹</translation>
    </message>
    <message>
        <source>import favorites</source>
        <translation>导入收藏夹</translation>
    </message>
    <message>
        <source>export favorites</source>
        <translation>导出收藏夹</translation>
    </message>
    <message>
        <source>show bookmark bar</source>
        <translation>显示书签栏</translation>
    </message>
    <message>
        <source>show bookmark button in toolbar</source>
        <translation>在工具栏中显示书签按钮</translation>
    </message>
    <message>
        <source>open in new page</source>
        <translation>在新标签页中打开</translation>
    </message>
    <message>
        <source>open in new window</source>
        <translation>在新窗口中打开</translation>
    </message>
    <message>
        <source>open in inprivate</source>
        <translation>在隐身窗口中打开</translation>
    </message>
    <message>
        <source>copy link</source>
        <translation>复制链接</translation>
    </message>
    <message>
        <source>modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>open all</source>
        <translation>全部打开</translation>
    </message>
    <message>
        <source>open all in new window</source>
        <translation>在新窗口中全部打开</translation>
    </message>
    <message>
        <source>open all in inprivate</source>
        <translation>在隐身窗口中全部打开</translation>
    </message>
    <message>
        <source>rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>add current to this folder</source>
        <translation>将当前页添加到此文件夹</translation>
    </message>
    <message>
        <source>add all to this folder</source>
        <translation>将所有页添加到此文件夹</translation>
    </message>
    <message>
        <source>Modity bookmark</source>
        <translation>修改书签</translation>
    </message>
    <message>
        <source>Add new bookmark</source>
        <translation>添加新书签</translation>
    </message>
    <message>
        <source>Import bookmarks</source>
        <translation>导入书签</translation>
    </message>
    <message>
        <source>HTML Files(*.html)</source>
        <translation>HTML 文件(*.html)</translation>
    </message>
    <message>
        <source>Export bookmarks</source>
        <translation>导出书签</translation>
    </message>
    <message>
        <source>HTML files(*.html)</source>
        <translation>HTML 文件(*.html)</translation>
    </message>
</context>
</TS>
