<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DownloadItemListDelegate</name>
    <message>
        <source>Copy link</source>
        <translation>复制链接</translation>
    </message>
    <message>
        <source>Delete file</source>
        <translation>删除文件</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>%0 %1,Total %2  %3</source>
        <translation>%0 %1,共 %2  %3</translation>
    </message>
    <message>
        <source> Paused</source>
        <translation> 已暂停</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>已删除</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Go on</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Open in dir</source>
        <translation>在文件夹中显示</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Install </source>
        <translation>安装 </translation>
    </message>
    <message>
        <source>Download again </source>
        <translation>重新下载 </translation>
    </message>
    <message>
        <source>Delete from download list </source>
        <translation>从下载列表中删除 </translation>
    </message>
</context>
<context>
    <name>Kv_Widget_Download</name>
    <message>
        <source>open download folder</source>
        <translation>打开下载文件夹</translation>
    </message>
    <message>
        <source>search download item</source>
        <translation>搜索下载项</translation>
    </message>
    <message>
        <source>more options</source>
        <translation>更多选项</translation>
    </message>
    <message>
        <source>quit search</source>
        <translation>退出搜索</translation>
    </message>
    <message>
        <source>Search download item</source>
        <translation>搜索下载项</translation>
    </message>
    <message>
        <source>remove all downloads</source>
        <translation>清除全部下载记录</translation>
    </message>
    <message>
        <source>download settings</source>
        <translation>下载设置</translation>
    </message>
    <message>
        <source>show download button in tool bar</source>
        <translation>在工具栏中显示下载按钮</translation>
    </message>
</context>
</TS>
