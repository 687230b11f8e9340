<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>The page crashed. Press F5 or Ctrl+R to load it again.</source>
        <translation>页面已崩溃。按 F5 或 Ctrl+R 重新加载。</translation>
    </message>
    <message>
        <source>Opening %1</source>
        <translation>正在打开 %1</translation>
    </message>
    <message>
        <source>Korvanta web browser</source>
        <translation>Korvanta 浏览器</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation>所有文件 (*.*)</translation>
    </message>
    <message>
        <source>clean cache</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <source>Clear IE cache? The cache includes history, form data, passwords, such as temporary files.</source>
        <translation>是否清除 IE 缓存？缓存包括历史记录、表单数据、密码以及临时文件等。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Missing video recording component, video recording and gif recording will not be available </source>
        <translation>缺少视频录制组件，视频录制和 GIF 录制将不可用 </translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
</TS>
