<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kv_Widget_Locked</name>
    <message>
        <source>Browser has been locked!</source>
        <translation>浏览器已锁定！</translation>
    </message>
    <message>
        <source>Forgot?</source>
        <translation>忘记密码？</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>解锁</translation>
    </message>
    <message>
        <source>change password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>Change lock password</source>
        <translation>修改锁屏密码</translation>
    </message>
    <message>
        <source>input old password</source>
        <translation>输入原密码</translation>
    </message>
    <message>
        <source>input new password</source>
        <translation>输入新密码</translation>
    </message>
    <message>
        <source>input new again</source>
        <translation>再次输入新密码</translation>
    </message>
    <message>
        <source>Change password ok!</source>
        <translation>密码修改成功！</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>password error!</source>
        <translation>密码错误！</translation>
    </message>
    <message>
        <source>original password error!</source>
        <translation>原密码错误！</translation>
    </message>
    <message>
        <source>new password equals original passsword!</source>
        <translation>新密码与原密码相同！</translation>
    </message>
    <message>
        <source>new password not equqals new2!</source>
        <translation>两次输入的新密码不一致！</translation>
    </message>
    <message>
        <source>tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>If you forget the password, please contact the administrator to reset the password!</source>
        <translation>如果忘记密码，请联系管理员重置密码！</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Input password to unlock.</source>
        <translation>输入密码解锁。</translation>
    </message>
    <message>
        <source> The initial password is in force.</source>
        <translation> 当前为初始密码。</translation>
    </message>
</context>
<context>
    <name>Kv_Widget_PageDock</name>
    <message>
        <source>Docking position</source>
        <translation>停靠位置</translation>
    </message>
    <message>
        <source>Move this dock window to the left</source>
        <translation>将此停靠窗口移到左侧</translation>
    </message>
    <message>
        <source>Move this dock window to the right</source>
        <translation>将此停靠窗口移到右侧</translation>
    </message>
    <message>
        <source>Move this dock window to the bottom</source>
        <translation>将此停靠窗口移到底部</translation>
    </message>
    <message>
        <source>Move this dock window to the popup</source>
        <translation>将此停靠窗口弹出为独立窗口</translation>
    </message>
</context>
<context>
    <name>Kv_Control_NotifyBar</name>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Ok2</source>
        <translation>确定2</translation>
    </message>
    <message>
        <source>close to hide</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
</context>
</TS>
