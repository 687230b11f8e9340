<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>PackagesManagerWidget</name>
    <message>
        <source>Form</source>
        <translation>Resource packages</translation>
    </message>
    <message>
        <source>type combo</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>status combo</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>search package</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>update btn</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>unload btn</source>
        <translation>Unload</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>DevicePackage</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>ConfigPackage</source>
        <translation>Config</translation>
    </message>
    <message>
        <source>ResourcePackage</source>
        <translation>Resource</translation>
    </message>
    <message>
        <source>device package</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>config package</source>
        <translation>Config</translation>
    </message>
    <message>
        <source>resource package</source>
        <translation>Resource</translation>
    </message>
    <message>
        <source>Unload</source>
        <translation>Absent</translation>
    </message>
    <message>
        <source>Newest</source>
        <translation>Latest</translation>
    </message>
    <message>
        <source>NeedUpdate</source>
        <translation>Old</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Updating</translation>
    </message>
    <message>
        <source>status_unload</source>
        <translation>Absent</translation>
    </message>
    <message>
        <source>status_newest</source>
        <translation>Latest</translation>
    </message>
    <message>
        <source>status_needupdate</source>
        <translation>Old</translation>
    </message>
    <message>
        <source>status_updating</source>
        <translation>Updating</translation>
    </message>
    <message>
        <source>head name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>head type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>head status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>head version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>head create time</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>head update time</source>
        <translation>Updated</translation>
    </message>
    <message>
        <source>package all:</source>
        <translation>Packages: </translation>
    </message>
    <message>
        <source>sum of packages:</source>
        <translation>Packages: </translation>
    </message>
    <message>
        <source>package installed:</source>
        <translation>Installed: </translation>
    </message>
    <message>
        <source>package invalid:</source>
        <translation>Failed: </translation>
    </message>
    <message>
        <source>selected packages:</source>
        <translation>Selected: </translation>
    </message>
    <message>
        <source>tips</source>
        <translation>Resource packages</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
