<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kv_Dialog_RenameBkmk</name>
    <message>
        <source>name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Rename bookmark folder</source>
        <translation>重命名书签文件夹</translation>
    </message>
</context>
<context>
    <name>Kv_Dialog_AddBkmkFolder</name>
    <message>
        <source>name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>parent folder</source>
        <translation>父文件夹</translation>
    </message>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>add new bookmark folder</source>
        <translation>新建书签文件夹</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>新建文件夹</translation>
    </message>
</context>
<context>
    <name>Kv_Dialog_ModifyBkmk</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Addr</source>
        <translation>网址</translation>
    </message>
    <message>
        <source>parent folder</source>
        <translation>父文件夹</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Modity bookmark</source>
        <translation>修改书签</translation>
    </message>
    <message>
        <source>name can't be empty!</source>
        <translation>名称不能为空！</translation>
    </message>
    <message>
        <source>url can't be empty!</source>
        <translation>网址不能为空！</translation>
    </message>
</context>
<context>
    <name>Kv_Popup_Addbkmk</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>collected</source>
        <translation>已收藏</translation>
    </message>
    <message>
        <source>Title cant't be empty!</source>
        <translation>标题不能为空！</translation>
    </message>
</context>
</TS>
