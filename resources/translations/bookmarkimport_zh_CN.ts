<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BookmarkManager</name>
    <message>
        <source>Import from chrome</source>
        <translation>从Chrome导入</translation>
    </message>
    <message>
        <source>Import from IE</source>
        <translation>从 IE 导入</translation>
    </message>
    <message>
        <source>Imported</source>
        <translation>已导入</translation>
    </message>
</context>
<context>
    <name>Kv_Dialog_ImportBkmk</name>
    <message>
        <source>Import bookmark dialog</source>
        <translation>导入书签对话框</translation>
    </message>
    <message>
        <source>Choose import from:</source>
        <translation>选择导入来源：</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>Import bookmarks finished!</source>
        <translation>书签导入完成！</translation>
    </message>
    <message>
        <source>Show bookmark bar</source>
        <translation>显示书签栏</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Import bookmarks</source>
        <translation>导入书签</translation>
    </message>
    <message>
        <source>Google Chrome</source>
        <translation>Google Chrome</translation>
    </message>
    <message>
        <source>Internet Explorer</source>
        <translation>Internet Explorer</translation>
    </message>
    <message>
        <source>Previous exported bookmarks(HTML file)</source>
        <translation>以前导出的书签(HTML 文件)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>HTML Files(*.html)</source>
        <translation>HTML 文件(*.html)</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Get chrome data path failed!</source>
        <translation>获取 Chrome 数据路径失败！</translation>
    </message>
    <message>
        <source>Open chrome bookmark file failed!</source>
        <translation>打开 Chrome 书签文件失败！</translation>
    </message>
    <message>
        <source>Parse chrome bookmark file failed!</source>
        <translation>解析 Chrome 书签文件失败！</translation>
    </message>
    <message>
        <source>Get windows favorite folder path failed!</source>
        <translation>获取 Windows 收藏夹路径失败！</translation>
    </message>
    <message>
        <source>The file to be imported does not exist!</source>
        <translation>要导入的文件不存在！</translation>
    </message>
    <message>
        <source>The file to be imported is empty!</source>
        <translation>要导入的文件为空！</translation>
    </message>
</context>
</TS>
