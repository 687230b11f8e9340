<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UpgradeWizard</name>
    <message>
        <source>Check Upgrade</source>
        <translation>升级检查</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Check for updates when Application starts</source>
        <translation>启动应用程序时检查更新</translation>
    </message>
    <message>
        <source>Your</source>
        <translation>您的</translation>
    </message>
    <message>
        <source>current version</source>
        <translation>当前版本</translation>
    </message>
    <message>
        <source>Current Version:</source>
        <translation>当前版本:</translation>
    </message>
    <message>
        <source>Last Checked Time</source>
        <translation>上次检查时间</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Skip this update</source>
        <translation>跳过此次更新</translation>
    </message>
    <message>
        <source>Version check failed, please check your network!</source>
        <translation>版本检查失败，请检查您的网络是否正确连接！</translation>
    </message>
    <message>
        <source>You are the latest version and do not need to update!</source>
        <translation>您已经是最新版本，不需要更新!</translation>
    </message>
</context>
<context>
    <name>MainPage</name>
    <message>
        <source>Introduction</source>
        <translation>简介</translation>
    </message>
</context>
<context>
    <name>DownloadPage</name>
    <message>
        <source>WizardPage</source>
        <translation>向导页面</translation>
    </message>
    <message>
        <source>0/0B</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConclusionPage</name>
    <message>
        <source>Conclusion</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Click %1 to done.</source>
        <translation>点击 %1结束.</translation>
    </message>
</context>
<context>
    <name>Download</name>
    <message>
        <source>Download component: </source>
        <translation>下载组件中: </translation>
    </message>
    <message>
        <source>Download component &quot;%1&quot; finish</source>
        <translation>下载组件 &quot;%1&quot; 完成</translation>
    </message>
    <message>
        <source>Download component &quot;%1&quot; failed!</source>
        <translation>下载组件 &quot;%1&quot; 失败!</translation>
    </message>
    <message>
        <source>Check component &quot;%1&quot; invalid</source>
        <translation>检查组件 &quot;%1&quot; 是否有效</translation>
    </message>
    <message>
        <source>All done!</source>
        <translation>全部完成!</translation>
    </message>
    <message>
        <source>Start &quot;%1&quot; failed!</source>
        <translation>启动 &quot;%1&quot; 失败!</translation>
    </message>
</context>
<context>
    <name>ForceUpgradeWizard</name>
    <message>
        <source>Upgrading...</source>
        <translation>更新中...</translation>
    </message>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0/0B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>竹影浏览器更新中，在此操作完成之前请不要关闭您的应用</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
