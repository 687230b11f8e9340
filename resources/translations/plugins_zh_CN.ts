<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PackagesManagerWidget</name>
    <message>
        <source>Form</source>
        <translation>资源管理</translation>
    </message>
    <message>
        <source>type combo</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>status combo</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>search package</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>update btn</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>unload btn</source>
        <translation>卸载</translation>
    </message>
    <message>
        <source>All</source>
        <translation>所有</translation>
    </message>
    <message>
        <source>DevicePackage</source>
        <translation>外设资源包</translation>
    </message>
    <message>
        <source>ConfigPackage</source>
        <translation>配置资源包</translation>
    </message>
    <message>
        <source>ResourcePackage</source>
        <translation>通用资源包</translation>
    </message>
    <message>
        <source>device package</source>
        <translation>外设资源包</translation>
    </message>
    <message>
        <source>config package</source>
        <translation>配置资源包</translation>
    </message>
    <message>
        <source>resource package</source>
        <translation>通用资源包</translation>
    </message>
    <message>
        <source>Unload</source>
        <translation>未安装</translation>
    </message>
    <message>
        <source>Newest</source>
        <translation>最新版本</translation>
    </message>
    <message>
        <source>NeedUpdate</source>
        <translation>需要更新</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>正在更新</translation>
    </message>
    <message>
        <source>status_unload</source>
        <translation>未安装</translation>
    </message>
    <message>
        <source>status_newest</source>
        <translation>最新版本</translation>
    </message>
    <message>
        <source>status_needupdate</source>
        <translation>需要更新</translation>
    </message>
    <message>
        <source>status_updating</source>
        <translation>正在更新</translation>
    </message>
    <message>
        <source>head name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>head type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>head status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>head version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>head create time</source>
        <translation>创建时间</translation>
    </message>
    <message>
        <source>head update time</source>
        <translation>更新时间</translation>
    </message>
    <message>
        <source>package all:</source>
        <translation>总数：</translation>
    </message>
    <message>
        <source>sum of packages:</source>
        <translation>资源包总数：</translation>
    </message>
    <message>
        <source>package installed:</source>
        <translation>安装成功：</translation>
    </message>
    <message>
        <source>package invalid:</source>
        <translation>安装失败：</translation>
    </message>
    <message>
        <source>selected packages:</source>
        <translation>已选中：</translation>
    </message>
    <message>
        <source>tips</source>
        <translation>资源管理</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>loading data...</source>
        <translation>正在加载资源包数据   </translation>
    </message>
    <message>
        <source>load data success!</source>
        <translation>成功加载资源包数据！</translation>
    </message>
    <message>
        <source>load data failed!</source>
        <translation>加载资源包数据失败！</translation>
    </message>
    <message>
        <source>load packwell fail!</source>
        <translation>资源管理插件未加载！</translation>
    </message>
    <message>
        <source>apphelper server can't serceive data from app client!</source>
        <translation>插件进程通讯异常，无法获取后台资源包数据！</translation>
    </message>
    <message>
        <source>select the package before it will be updated or installed</source>
        <translation>请先选择资源包！</translation>
    </message>
    <message>
        <source>select the package before it will be unloaded!</source>
        <translation>请先选择资源包！</translation>
    </message>
    <message>
        <source>the packege selected don't need update!</source>
        <translation>选中的资源包已是最新版本！</translation>
    </message>
    <message>
        <source>the selected packages is unload,don't need to install!</source>
        <translation>选中的资源包未安装，无需卸载！</translation>
    </message>
    <message>
        <source>package files will be install into the bin directory,that is dangerous! are you sure?</source>
        <translation>资源包将安装到浏览器bin目录，可能会导致浏览器无法正常使用！</translation>
    </message>
    <message>
        <source>    downloading  </source>
        <translation>   正在下载   </translation>
    </message>
    <message>
        <source>   downloading  </source>
        <translation>   正在下载   </translation>
    </message>
    <message>
        <source>   download success  </source>
        <translation>   成功下载   </translation>
    </message>
    <message>
        <source>    unloading...  </source>
        <translation>   正在卸载   </translation>
    </message>
    <message>
        <source>   unloading  </source>
        <translation>   正在卸载   </translation>
    </message>
    <message>
        <source>   unload success  </source>
        <translation>   成功卸载   </translation>
    </message>
    <message>
        <source>  is invalid,install failed!</source>
        <translation>    无效资源包，更新失败！</translation>
    </message>
    <message>
        <source>  storepath of the package is error!</source>
        <translation>   下载路径错误！</translation>
    </message>
    <message>
        <source>  is occupied when it is installing!</source>
        <translation>    文件占用，更新失败！</translation>
    </message>
    <message>
        <source>  file of package is ocuppied,unload failed!</source>
        <translation>   文件正在占用，卸载失败！</translation>
    </message>
    <message>
        <source> file is occupied! when it is unloading.</source>
        <translation>    文件占用，卸载失败！</translation>
    </message>
</context>
</TS>
