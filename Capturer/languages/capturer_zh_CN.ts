<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>SizeInfoWidget</name>
    <message>
        <source>press Enter to start,press Esc to quit</source>
        <translation>按 Enter 开始，按 Esc 退出</translation>
    </message>
</context>
<context>
    <name>ImageEditMenu</name>
    <message>
        <source>Rectangle</source>
        <translation>矩形</translation>
    </message>
    <message>
        <source>Ellipse</source>
        <translation>椭圆</translation>
    </message>
    <message>
        <source>Arrow</source>
        <translation>箭头</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>直线</translation>
    </message>
    <message>
        <source>Pencil</source>
        <translation>画笔</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <source>Mosaic</source>
        <translation>马赛克</translation>
    </message>
    <message>
        <source>Eraser</source>
        <translation>橡皮擦</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>Pin to screen</source>
        <translation>固定到屏幕</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>完成</translation>
    </message>
</context>
<context>
    <name>CapSettingFrame</name>
    <message>
        <source>General</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>Output path:</source>
        <translation>保存路径：</translation>
    </message>
    <message>
        <source>choose</source>
        <translation>更改</translation>
    </message>
    <message>
        <source>Open Directory</source>
        <translation>选择目录</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>截屏</translation>
    </message>
    <message>
        <source>Appearance:</source>
        <translation>外观：</translation>
    </message>
    <message>
        <source>Border width</source>
        <translation>边界宽度</translation>
    </message>
    <message>
        <source>Border color</source>
        <translation>边界颜色</translation>
    </message>
    <message>
        <source>Line type</source>
        <translation>边界类型</translation>
    </message>
    <message>
        <source>Mask color</source>
        <translation>遮罩颜色</translation>
    </message>
    <message>
        <source>Screen recording</source>
        <translation>屏幕录制</translation>
    </message>
    <message>
        <source>Params:</source>
        <translation>参数：</translation>
    </message>
    <message>
        <source>Framerate</source>
        <translation>帧率</translation>
    </message>
    <message>
        <source>Gif recording</source>
        <translation>Gif录制</translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation>热键</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>贴图</translation>
    </message>
    <message>
        <source>Hide/Show all images</source>
        <translation>显示/隐藏所有图片</translation>
    </message>
    <message>
        <source>Video recording</source>
        <translation>视频录制</translation>
    </message>
</context>
<context>
    <name>ScreenRecorder</name>
    <message>
        <source>Recording is not possible: the program ffmpeg was not found.</source>
        <translation>无法录制：未找到 ffmpeg 程序。</translation>
    </message>
    <message>
        <source>The recording cannot start: the frame rate %1 cannot be recorded.</source>
        <translation>无法开始录制：无法以帧率 %1 录制。</translation>
    </message>
    <message>
        <source>The recording cannot start: the save folder %1 cannot be written.</source>
        <translation>无法开始录制：无法写入保存文件夹 %1。</translation>
    </message>
    <message>
        <source>The recording cannot start.</source>
        <translation>无法开始录制。</translation>
    </message>
    <message>
        <source>The recording failed and was not saved.</source>
        <translation>录制失败，未保存。</translation>
    </message>
</context>
<context>
    <name>GifCapturer</name>
    <message>
        <source>Recording is not possible: the program ffmpeg was not found.</source>
        <translation>无法录制：未找到 ffmpeg 程序。</translation>
    </message>
    <message>
        <source>The recording cannot start: the frame rate %1 cannot be recorded.</source>
        <translation>无法开始录制：无法以帧率 %1 录制。</translation>
    </message>
    <message>
        <source>The recording cannot start: the save folder %1 cannot be written.</source>
        <translation>无法开始录制：无法写入保存文件夹 %1。</translation>
    </message>
    <message>
        <source>The recording cannot start.</source>
        <translation>无法开始录制。</translation>
    </message>
    <message>
        <source>The GIF recording failed and was not saved.</source>
        <translation>GIF 录制失败，未保存。</translation>
    </message>
</context>
</TS>
