<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>InsecureOriginsTreatedAsSecure</name>
    <message>
        <source>Insecure origins treated as secure</source>
        <translation>视为安全来源的不安全来源</translation>
    </message>
    <message>
        <source>Treat given (insecure) origins as secure origins. Multiple sources can be provided through a newline delimited list. Each origin must carry its protocol, for example http://ward-terminal.hospital.example:8080. For the definition of secure contexts, see https://w3c.github.io/webappsec-secure-contexts/</source>
        <translation>将给定的（不安全）来源视为安全来源。可用换行分隔的列表提供多个来源。每个来源都必须带有协议，例如 http://ward-terminal.hospital.example:8080。安全上下文的定义见 https://w3c.github.io/webappsec-secure-contexts/</translation>
    </message>
    <message>
        <source>– Mac, Windows, Linux</source>
        <translation>– Mac、Windows、Linux</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>The setting takes effect only after the browser is restarted. Restart the browser immediately?</source>
        <translation>该设置需重启浏览器后才能生效。是否立即重启浏览器？</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Kv_Widget_AppSettings</name>
    <message>
        <source>App settings</source>
        <translation>应用设置</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Environment and system</source>
        <translation>环境与系统</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Search engine</source>
        <translation>搜索引擎</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>Start up/Quit</source>
        <translation>启动/退出</translation>
    </message>
    <message>
        <source>Password padding</source>
        <translation>密码填充</translation>
    </message>
    <message>
        <source>Secure</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>Default browser</source>
        <translation>默认浏览器</translation>
    </message>
    <message>
        <source>Watermark</source>
        <translation>水印</translation>
    </message>
    <message>
        <source>Operation system:</source>
        <translation>操作系统：</translation>
    </message>
    <message>
        <source>Device name:</source>
        <translation>设备名称：</translation>
    </message>
    <message>
        <source>CPU:</source>
        <translation>CPU：</translation>
    </message>
    <message>
        <source>Memory:</source>
        <translation>内存：</translation>
    </message>
    <message>
        <source>Mac:</source>
        <translation>MAC：</translation>
    </message>
    <message>
        <source>Local Ip:</source>
        <translation>本地 IP：</translation>
    </message>
    <message>
        <source>Public Ip:</source>
        <translation>公网 IP：</translation>
    </message>
    <message>
        <source>Upgrade service address</source>
        <translation>升级服务地址</translation>
    </message>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Periphral service adress</source>
        <translation>外设服务地址</translation>
    </message>
    <message>
        <source>Log service address</source>
        <translation>日志服务地址</translation>
    </message>
    <message>
        <source>Show homepage button</source>
        <translation>显示主页按钮</translation>
    </message>
    <message>
        <source>Show bookmarks bar</source>
        <translation>显示书签栏</translation>
    </message>
    <message>
        <source>Show bookmark button</source>
        <translation>显示书签按钮</translation>
    </message>
    <message>
        <source>Show history button</source>
        <translation>显示历史记录按钮</translation>
    </message>
    <message>
        <source>Show download button</source>
        <translation>显示下载按钮</translation>
    </message>
    <message>
        <source>Show Capture button</source>
        <translation>显示截图按钮</translation>
    </message>
    <message>
        <source>Show notification button</source>
        <translation>显示通知按钮</translation>
    </message>
    <message>
        <source>Show plugin management button</source>
        <translation>显示插件管理按钮</translation>
    </message>
    <message>
        <source>Show peripheral management button</source>
        <translation>显示外设管理按钮</translation>
    </message>
    <message>
        <source>Show search bar</source>
        <translation>显示搜索栏</translation>
    </message>
    <message>
        <source>Homepage url</source>
        <translation>主页地址</translation>
    </message>
    <message>
        <source>New tab page url</source>
        <translation>新标签页地址</translation>
    </message>
    <message>
        <source>Show status bar</source>
        <translation>显示状态栏</translation>
    </message>
    <message>
        <source>Download file save path</source>
        <translation>下载文件保存路径</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Ask save file path before downloading</source>
        <translation>下载前询问文件保存路径</translation>
    </message>
    <message>
        <source>Start up</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Open new tab page</source>
        <translation>打开新标签页</translation>
    </message>
    <message>
        <source>Open homepage</source>
        <translation>打开主页</translation>
    </message>
    <message>
        <source>Open last pages</source>
        <translation>打开上次关闭时的页面</translation>
    </message>
    <message>
        <source>Open specified</source>
        <translation>打开指定页面</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>When the browser exits, clear the chrome cache.</source>
        <translation>退出浏览器时清除浏览器缓存。</translation>
    </message>
    <message>
        <source>System default browser</source>
        <translation>系统默认浏览器</translation>
    </message>
    <message>
        <source>Set as system default browser</source>
        <translation>设为系统默认浏览器</translation>
    </message>
    <message>
        <source>SetAsDefault</source>
        <translation>设为默认</translation>
    </message>
    <message>
        <source>default is:about:blank</source>
        <translation>默认：about:blank</translation>
    </message>
    <message>
        <source>default is:</source>
        <translation>默认：</translation>
    </message>
    <message>
        <source>Use the default address</source>
        <translation>使用默认地址</translation>
    </message>
    <message>
        <source>Choose a path...</source>
        <translation>选择路径...</translation>
    </message>
    <message>
        <source>Korvanta is your defualt broser!</source>
        <translation>Korvanta 已是您的默认浏览器！</translation>
    </message>
    <message>
        <source>Unsupported set as default on this platform!</source>
        <translation>此平台不支持设为默认浏览器！</translation>
    </message>
    <message>
        <source>Korvanta is your default browser.</source>
        <translation>Korvanta 是您的默认浏览器。</translation>
    </message>
    <message>
        <source>Set Korvanta as your default browser.</source>
        <translation>将 Korvanta 设为您的默认浏览器。</translation>
    </message>
    <message>
        <source>Korvanta web browser %1bit v%2</source>
        <translation>Korvanta 浏览器 %1 位 v%2</translation>
    </message>
</context>
</TS>
