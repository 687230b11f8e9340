<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>(Default)</source>
        <translation>(默认)</translation>
    </message>
</context>
<context>
    <name>SearchEngineUi</name>
    <message>
        <source>Search engine in address bar</source>
        <translation>地址栏中使用的搜索引擎</translation>
    </message>
    <message>
        <source>Use the same search engine in search bar</source>
        <translation>搜索栏使用相同的搜索引擎</translation>
    </message>
    <message>
        <source>Search engine in search bar</source>
        <translation>搜索栏中使用的搜索引擎</translation>
    </message>
    <message>
        <source>Manage your search engines</source>
        <translation>管理搜索引擎</translation>
    </message>
    <message>
        <source>Search engine list</source>
        <translation>搜索引擎列表</translation>
    </message>
    <message>
        <source>add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Search engine</source>
        <translation>搜索引擎</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>关键字</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>网址</translation>
    </message>
</context>
<context>
    <name>Kv_Popup_AddSearchEngine</name>
    <message>
        <source>Search engine information</source>
        <translation>搜索引擎信息</translation>
    </message>
    <message>
        <source>Search engine</source>
        <translation>搜索引擎</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>关键字</translation>
    </message>
    <message>
        <source>URL (replace search term with &quot;%s&quot;)</source>
        <translation>网址（用 &quot;%s&quot; 代替搜索字词）</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>WatermarkWidget</name>
    <message>
        <source>When turning on or off the watermark, updating the watermark, etc., the watermark information needs to be updated when the webpage is loaded</source>
        <translation>开启或关闭水印、更新水印等操作后，水印信息将在网页下次加载时更新</translation>
    </message>
    <message>
        <source>Enable watermark</source>
        <translation>启用水印</translation>
    </message>
    <message>
        <source>Please enter the watermark content</source>
        <translation>请输入水印内容</translation>
    </message>
    <message>
        <source>Rotation angle, value between -360 and 360</source>
        <translation>旋转角度，取值范围 -360 到 360</translation>
    </message>
    <message>
        <source>Content color value, expressed in hexadecimal ARGB</source>
        <translation>内容颜色值，以十六进制 ARGB 表示</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Content Font</source>
        <translation>内容字体</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
</TS>
