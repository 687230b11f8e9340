<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PasswordSavePopup</name>
    <message>
        <source>Save Password</source>
        <translation>保存密码</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Please enter username</source>
        <translation>请输入用户名</translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation>请输入密码</translation>
    </message>
</context>
<context>
    <name>PasswordDropPopup</name>
    <message>
        <source>Manage password</source>
        <translation>密码管理</translation>
    </message>
</context>
</TS>
