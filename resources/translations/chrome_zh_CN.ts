<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kv_Control_AddressBar</name>
    <message>
        <location filename="../../App/ui/Kv_Control_AddressBar.cpp" line="23"/>
        <source>Clear all</source>
        <translation>全部清除</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_AddressBar.cpp" line="46"/>
        <source>Search or enter a URL</source>
        <translation>搜索或输入网址</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_AddressBar.cpp" line="238"/>
        <source>search or input a web address</source>
        <translation>搜索或输入网址</translation>
    </message>
</context>
<context>
    <name>Kv_Control_FindBar</name>
    <message>
        <location filename="../../App/ui/Kv_Control_FindBar.ui" line="41"/>
        <source>Find the previous location</source>
        <translation>查找上一处</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_FindBar.ui" line="50"/>
        <source>Find the next location</source>
        <translation>查找下一处</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_FindBar.ui" line="59"/>
        <source>Case sensitive</source>
        <translation>区分大小写</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_FindBar.ui" line="81"/>
        <source>Close the search bar</source>
        <translation>关闭查找栏</translation>
    </message>
</context>
<context>
    <name>Kv_Control_FindBar2</name>
    <message>
        <location filename="../../App/ui/Kv_Control_FindBar2.ui" line="37"/>
        <source>previous</source>
        <translation>上一个</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_FindBar2.ui" line="44"/>
        <source>next</source>
        <translation>下一个</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_FindBar2.ui" line="51"/>
        <source>close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>Kv_Control_NaviBar</name>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="90"/>
        <source>Back(Alt+Left)</source>
        <translation>后退(Alt+Left)</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="93"/>
        <source>Forward(Alt+Right)</source>
        <translation>前进(Alt+Right)</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="96"/>
        <source>Refresh(Ctrl+R)</source>
        <translation>刷新(Ctrl+R)</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="100"/>
        <source>Homepage(Alt+Home)</source>
        <translation>主页(Alt+Home)</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="105"/>
        <source>Save password</source>
        <translation>保存密码</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="110"/>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="517"/>
        <source>Bookmark this page</source>
        <translation>为此页添加书签</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="112"/>
        <source>Click to switch kernel</source>
        <translation>点击切换内核</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="144"/>
        <source>search what you want</source>
        <translation>搜索内容</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="146"/>
        <source>search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="154"/>
        <source>Plugin management</source>
        <translation>插件管理</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="158"/>
        <source>Peripheral management</source>
        <translation>外设管理</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="165"/>
        <source>bookmarks</source>
        <translation>书签</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="167"/>
        <source>histories</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="169"/>
        <source>downlaods</source>
        <translation>下载</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="171"/>
        <source>capture screen</source>
        <translation>截屏</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="173"/>
        <source>you are using the inprivate mode</source>
        <translation>您正在使用无痕模式</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="174"/>
        <source>InPrivate</source>
        <translation>无痕</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="179"/>
        <source>notify messages</source>
        <translation>通知消息</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="181"/>
        <source>custom and control</source>
        <translation>自定义及控制</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="284"/>
        <source>New tab</source>
        <translation>新建标签页</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="285"/>
        <source>New Window</source>
        <translation>新建窗口</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="286"/>
        <source>New InPrvate Window</source>
        <translation>新建无痕窗口</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="303"/>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="307"/>
        <source>Bookmarks</source>
        <translation>书签</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="309"/>
        <source>Import Bookmarks</source>
        <translation>导入书签</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="310"/>
        <source>Export Bookmarks</source>
        <translation>导出书签</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="311"/>
        <source>Bookmarks manage</source>
        <translation>书签管理</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="313"/>
        <source>Show bookmark bar</source>
        <translation>显示书签栏</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="318"/>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="321"/>
        <source>Downloads</source>
        <translation>下载</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="325"/>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="326"/>
        <source>Print to PDF</source>
        <translation>打印为 PDF</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="328"/>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="330"/>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="332"/>
        <source>Open Internet options</source>
        <translation>打开 Internet 选项</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="335"/>
        <source>Empty cache</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="336"/>
        <source>Empty chrome cache</source>
        <translation>清除 Chrome 内核缓存</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="337"/>
        <source>Empty ie cache</source>
        <translation>清除 IE 内核缓存</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="340"/>
        <source>Snip and Record Screen</source>
        <translation>截屏和录屏</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="343"/>
        <source>Capture Screen</source>
        <translation>截屏</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="344"/>
        <source>Screen Record</source>
        <translation>录屏</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="345"/>
        <source>Gif Record</source>
        <translation>录制 GIF</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="346"/>
        <source>Capture settings</source>
        <translation>截屏设置</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="353"/>
        <source>More Functions</source>
        <translation>更多工具</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="355"/>
        <source>Show Develop Tool</source>
        <translation>开发者工具</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="356"/>
        <source>Lock App</source>
        <translation>锁定浏览器</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="357"/>
        <source>Periheral Manager</source>
        <translation>外设管理</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="358"/>
        <source>Plugin Management</source>
        <translation>插件管理</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="360"/>
        <source>Resouces Management</source>
        <translation>资源管理</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="364"/>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="367"/>
        <source>Update application</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="368"/>
        <source>Feedback</source>
        <translation>反馈</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="369"/>
        <source>About Korvanta</source>
        <translation>关于 Korvanta</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="371"/>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="517"/>
        <source>Cancel bookmarks for this page</source>
        <translation>取消此页的书签</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="556"/>
        <source>Click to switch to IE kernel</source>
        <translation>点击切换到 IE 内核</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="556"/>
        <source>Click to switch to Chormium kernel</source>
        <translation>点击切换到 Chromium 内核</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_NaviBar.cpp" line="572"/>
        <source>view website info</source>
        <translation>查看网站信息</translation>
    </message>
</context>
<context>
    <name>Kv_Control_QuitFullScrnLabel</name>
    <message>
        <location filename="../../App/ui/Kv_Control_QuitFullScrnLabel.ui" line="28"/>
        <source>Press</source>
        <translation>按</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_QuitFullScrnLabel.ui" line="38"/>
        <source>to exit fullscreen</source>
        <translation>退出全屏</translation>
    </message>
</context>
<context>
    <name>Kv_Control_ZoomBar</name>
    <message>
        <location filename="../../App/ui/Kv_Control_ZoomBar.ui" line="25"/>
        <source>Zoom</source>
        <translation>缩放</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_ZoomBar.cpp" line="13"/>
        <source>zoom out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_ZoomBar.cpp" line="14"/>
        <source>reset zoom</source>
        <translation>重置缩放</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_ZoomBar.cpp" line="15"/>
        <source>zoom in</source>
        <translation>放大</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Control_ZoomBar.cpp" line="16"/>
        <source>full screen</source>
        <translation>全屏</translation>
    </message>
</context>
<context>
    <name>Kv_Dialog_About</name>
    <message>
        <location filename="../../App/ui/Kv_Dialog_About.cpp" line="67"/>
        <source>About dialog</source>
        <translation>关于</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_About.cpp" line="86"/>
        <source>about</source>
        <translation>关于</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_About.cpp" line="94"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_About.cpp" line="131"/>
        <source>don&apos;t move any more!</source>
        <translation>不要再移动了！</translation>
    </message>
</context>
<context>
    <name>Kv_Dialog_Base</name>
    <message>
        <location filename="../../App/ui/Kv_Dialog_Base.ui" line="59"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>Kv_Dialog_CloseComfirm</name>
    <message>
        <location filename="../../App/ui/Kv_Dialog_CloseComfirm.ui" line="50"/>
        <source>There are currently files being downloaded.Are you sure to close?</source>
        <translation>当前有文件正在下载。确定要关闭吗？</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_CloseComfirm.ui" line="60"/>
        <source>ask when close.</source>
        <translation>关闭时询问。</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_CloseComfirm.ui" line="83"/>
        <source>Close browser</source>
        <translation>关闭浏览器</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_CloseComfirm.ui" line="90"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Kv_Dialog_FeedBack</name>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="64"/>
        <source>feedback content</source>
        <translation>反馈内容</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="67"/>
        <source>Tell us what happened, no less than 10 words !</source>
        <translation>告诉我们发生了什么，不少于 10 个字！</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="75"/>
        <source>contact:optional</source>
        <translation>联系方式（选填）</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="78"/>
        <source>enter your phone-numbers/email</source>
        <translation>输入您的电话号码/电子邮箱</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="81"/>
        <source>name:optional</source>
        <translation>姓名（选填）</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="84"/>
        <source>enter you name</source>
        <translation>输入您的姓名</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="91"/>
        <source>commit</source>
        <translation>提交</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="105"/>
        <source>Advise and feedback</source>
        <translation>建议与反馈</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="117"/>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="139"/>
        <source>info</source>
        <translation>提示</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="117"/>
        <source>Please enter not less than 10 words</source>
        <translation>请输入不少于 10 个字</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="140"/>
        <source>thanks for your suggestions!</source>
        <translation>感谢您的建议！</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Dialog_FeedBack.cpp" line="140"/>
        <source>sorry, can&apos;t commit you suggestions!</source>
        <translation>抱歉，无法提交您的建议！</translation>
    </message>
</context>
<context>
    <name>Kv_Popup_BaseWidget</name>
    <message>
        <location filename="../../App/ui/Kv_Popup_BaseWidget.ui" line="53"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>Kv_Popup_Inprivate</name>
    <message>
        <location filename="../../App/ui/Kv_Popup_Inprivate.cpp" line="18"/>
        <source>InPrivate browse</source>
        <translation>无痕浏览</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_Inprivate.cpp" line="37"/>
        <source>Colose all inprivate window</source>
        <translation>关闭所有无痕窗口</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_Inprivate.cpp" line="49"/>
        <source>Inprivate browse</source>
        <translation>无痕浏览</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_Inprivate.cpp" line="60"/>
        <source>%1 inprivate windows opened.</source>
        <translation>已打开 %1 个无痕窗口。</translation>
    </message>
</context>
<context>
    <name>Kv_Popup_Notify</name>
    <message>
        <location filename="../../App/ui/Kv_Popup_Notify.ui" line="26"/>
        <source>No Notification messages</source>
        <translation>没有通知消息</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_Notify.ui" line="42"/>
        <source>Ignore all</source>
        <translation>全部忽略</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_Notify.cpp" line="24"/>
        <source>Notification messages</source>
        <translation>通知消息</translation>
    </message>
</context>
<context>
    <name>Kv_Popup_SiteInfo</name>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="13"/>
        <source>Your Connection to this site is not secure</source>
        <translation>您与此网站之间建立的连接不安全</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="15"/>
        <source>You should not enter any sensitive information on this site (for example, passwords or credit cards) because it could be stolen by attackers. </source>
        <translation>请勿在此网站上输入任何敏感信息（例如密码或信用卡），因为攻击者可能会盗取这些信息。</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="58"/>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="99"/>
        <source>Certificate (Valid)</source>
        <translation>证书（有效）</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="61"/>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="62"/>
        <source>Show certificate</source>
        <translation>显示证书</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="95"/>
        <source>Connection is secure</source>
        <translation>连接是安全的</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="97"/>
        <source>Your information (for example, passwords or credit card numbers) is private when it is sent to this sit. </source>
        <translation>您发送给此网站的信息（例如密码或信用卡号）是保密的。</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="105"/>
        <source>You&apos;re viewing a local or shared file</source>
        <translation>您正在查看本地文件或共享文件</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfo.cpp" line="109"/>
        <source>You&apos;re viewing a secure %1 page</source>
        <translation>您正在查看安全的 %1 页面</translation>
    </message>
</context>
<context>
    <name>Kv_Popup_SiteInfoCertificate</name>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfoCertificate.cpp" line="12"/>
        <source>Certificate</source>
        <translation>证书</translation>
    </message>
    <message>
        <location filename="../../App/ui/Kv_Popup_SiteInfoCertificate.cpp" line="39"/>
        <location filename="../../App/ui/Kv_Popup_SiteInfoCertificate.cpp" line="44"/>
        <location filename="../../App/ui/Kv_Popup_SiteInfoCertificate.cpp" line="48"/>
        <location filename="../../App/ui/Kv_Popup_SiteInfoCertificate.cpp" line="50"/>
        <source>not available</source>
        <translation>不可用</translation>
    </message>
</context>
<context>
    <name>Page</name>
    <message>
        <location filename="../../App/browser/page/Page.cpp" line="236"/>
        <source>New tab page</source>
        <translation>新标签页</translation>
    </message>
</context>
<context>
    <name>ProcessManager</name>
    <message>
        <location filename="../../App/browser/bridge/ProcessManager.cpp" line="293"/>
        <location filename="../../App/browser/bridge/ProcessManager.cpp" line="315"/>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <location filename="../../App/browser/bridge/ProcessManager.cpp" line="293"/>
        <source>?</source>
        <translation>？</translation>
    </message>
    <message>
        <location filename="../../App/browser/bridge/ProcessManager.cpp" line="305"/>
        <source>file:// wants to open this application.</source>
        <translation>file:// 想要打开此应用。</translation>
    </message>
    <message>
        <location filename="../../App/browser/bridge/ProcessManager.cpp" line="307"/>
        <source>Always allow file:// to open links of this associated app</source>
        <translation>始终允许 file:// 打开此关联应用的链接</translation>
    </message>
    <message>
        <location filename="../../App/browser/bridge/ProcessManager.cpp" line="309"/>
        <source>A Websit wants to open this application.</source>
        <translation>某个网站想要打开此应用。</translation>
    </message>
    <message>
        <location filename="../../App/browser/bridge/ProcessManager.cpp" line="315"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>QIeView</name>
    <message>
        <location filename="../../App/browser/ie/QIeView.cpp" line="135"/>
        <source>Find</source>
        <translation>查找</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../../App/browser/LogExport.cpp" line="106"/>
        <source>The logs could not be exported to %1.</source>
        <translation>无法将日志导出到 %1。</translation>
    </message>
    <message>
        <location filename="../../App/browser/LogExport.cpp" line="110"/>
        <source>Export logs</source>
        <translation>导出日志</translation>
    </message>
</context>
<context>
    <name>RootPopupWindow</name>
    <message>
        <location filename="../../App/browser/page/RootPopupWindow.cpp" line="105"/>
        <source>Korvanta popup</source>
        <translation>Korvanta 弹出窗口</translation>
    </message>
</context>
<context>
    <name>TetrisWidget</name>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="29"/>
        <source>Next</source>
        <translation>下一个</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="31"/>
        <source>Control</source>
        <translation>操作</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="32"/>
        <source>W --&gt; Rotate</source>
        <translation>W --&gt; 旋转</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="33"/>
        <source>S --&gt; Down</source>
        <translation>S --&gt; 下移</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="34"/>
        <source>A --&gt; Left</source>
        <translation>A --&gt; 左移</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="35"/>
        <source>D --&gt; Right</source>
        <translation>D --&gt; 右移</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="36"/>
        <source>H --&gt; Start</source>
        <translation>H --&gt; 开始</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="37"/>
        <source>J --&gt; Pause</source>
        <translation>J --&gt; 暂停</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="38"/>
        <source>C --&gt; Restart</source>
        <translation>C --&gt; 重新开始</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="39"/>
        <source>M --&gt; End game</source>
        <translation>M --&gt; 结束游戏</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="40"/>
        <source>Score:</source>
        <translation>得分：</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="60"/>
        <source>Game_Tetris - ON</source>
        <translation>俄罗斯方块 - 进行中</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="63"/>
        <source>Game_Tetris - PAUSE</source>
        <translation>俄罗斯方块 - 已暂停</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="66"/>
        <source>Game_Tetris - OFF</source>
        <translation>俄罗斯方块 - 未开始</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="69"/>
        <source>Game_Tetris - END</source>
        <translation>俄罗斯方块 - 已结束</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="104"/>
        <source>Game Over</source>
        <translation>游戏结束</translation>
    </message>
    <message>
        <location filename="../../App/ui/TetrisWidget.cpp" line="104"/>
        <source>Game Over!
Your Score is: %1!</source>
        <translation>游戏结束！
您的得分：%1！</translation>
    </message>
</context>
<context>
    <name>UI_SchemeUrlDialog</name>
    <message>
        <location filename="../../App/ui/UI_SchemeUrlDialog.ui" line="92"/>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../../App/ui/UI_SchemeUrlDialog.ui" line="101"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../../App/ui/UI_SchemeUrlDialog.cpp" line="69"/>
        <source>Site: %1</source>
        <translation>网站：%1</translation>
    </message>
    <message>
        <location filename="../../App/ui/UI_SchemeUrlDialog.cpp" line="76"/>
        <source>Address: %1</source>
        <translation>地址：%1</translation>
    </message>
</context>
<context>
    <name>ZNApplication</name>
    <message>
        <source>The browsing history cannot be saved (is the disk full?). It is kept and saved again once there is room in %1.</source>
        <translation>无法保存浏览历史（磁盘是否已满？）。历史记录已保留，%1 有空间后将再次保存。</translation>
    </message>
    <message>
        <source>The log folder %1 cannot be written: the browser&apos;s logs are lost until it can.</source>
        <translation>无法写入日志文件夹 %1：在恢复之前，浏览器的日志将丢失。</translation>
    </message>
    <message>
        <source>The message store could not be read. It was kept as %1 and a new one was started.</source>
        <translation>消息存储无法读取，已另存为 %1，并新建了消息存储。</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="591"/>
        <source>clean cache</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="591"/>
        <source>Restart to empty the browser cache?</source>
        <translation>要重启浏览器以清除缓存吗？</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="592"/>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="593"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="628"/>
        <source>Korvanta Web Browser</source>
        <translation>Korvanta 浏览器</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="654"/>
        <source>Export logs</source>
        <translation>导出日志</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="655"/>
        <source>Message</source>
        <translation>消息</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="656"/>
        <source>Show window</source>
        <translation>显示窗口</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="657"/>
        <source>Update application</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="658"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="760"/>
        <source>view</source>
        <translation>查看</translation>
    </message>
    <message>
        <location filename="../../App/browser/ZNApplication.cpp" line="768"/>
        <source>open in folder</source>
        <translation>在文件夹中显示</translation>
    </message>
</context>
</TS>
