<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DownloadStatus</name>
    <message>
        <source>重试 %1</source>
        <translation>retry %1</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>下载失败：%1</source>
        <translation>Download failed: %1</translation>
    </message>
    <message>
        <source>未完成，稍后重试</source>
        <translation>Incomplete, retrying later</translation>
    </message>
    <message>
        <source>未完成</source>
        <translation>Incomplete</translation>
    </message>
</context>
<context>
    <name>SongLogic</name>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Cannot read file &quot;%1&quot;. %2</source>
        <translation>Cannot read file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Cannot create file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>It is a folder.</source>
        <translation>It is a folder.</translation>
    </message>
</context>
<context>
    <name>tunelix::client::SeekSlider</name>
    <message>
        <source>No such file or directory</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
</context>
<context>
    <name>tunelix::client::TCopyrightInfoFrm</name>
    <message>
        <source>About-Tunelix</source>
        <translation>About-Tunelix</translation>
    </message>
    <message>
        <source>无需安装，双击即可试听</source>
        <translation>No setup, double-click to listen</translation>
    </message>
    <message>
        <source>试听完成请删除试听文件</source>
        <translation>Delete the files after listening</translation>
    </message>
    <message>
        <source>如果喜欢音乐请支持正版</source>
        <translation>Like the music? Buy it legally</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>tunelix::client::TRightBtmMsgDlgFrm</name>
    <message>
        <source>Tunelix-Mobri</source>
        <translation>Tunelix-Mobri</translation>
    </message>
    <message>
        <source>播放：</source>
        <translation>Playing:</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>下载：</source>
        <translation>Download:</translation>
    </message>
</context>
<context>
    <name>tunelix::client::TSongInfoFrm</name>
    <message>
        <source>SongInfoFrm</source>
        <translation>SongInfoFrm</translation>
    </message>
    <message>
        <source>Tea</source>
        <translation>Tea</translation>
    </message>
    <message>
        <source> DownLoading...</source>
        <translation> Downloading...</translation>
    </message>
    <message>
        <source>保存到</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>FilePath</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. Not a file in the ring folder.</source>
        <translation>Cannot open file &quot;%1&quot;. Not a file in the ring folder.</translation>
    </message>
</context>
<context>
    <name>tunelix::client::MainFrmTray</name>
    <message>
        <source>窗口</source>
        <translation>Show window</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>停止</source>
        <comment>state</comment>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>播放：</source>
        <translation>Playing: </translation>
    </message>
    <message>
        <source>下载：</source>
        <translation>Downloading: </translation>
    </message>
</context>
<context>
    <name>tunelix::client::TmainFrm</name>
    <message>
        <source>Tunelix-Mobri</source>
        <translation>Tunelix-Mobri</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Nothing playing</translation>
    </message>
    <message>
        <source>输入铃声名称</source>
        <translation>Type a ringtone name</translation>
    </message>
    <message>
        <source>DownLoad</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>播放和列表</source>
        <translation>Playback and lists</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>流行铃声</source>
        <translation>Popular ringtones</translation>
    </message>
    <message>
        <source>经典铃声</source>
        <translation>Classic ringtones</translation>
    </message>
    <message>
        <source>铃声列表</source>
        <translation>Ringtone list</translation>
    </message>
    <message>
        <source>新铃声标记</source>
        <translation>New ringtone marks</translation>
    </message>
    <message>
        <source>下载标记</source>
        <translation>Download marks</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>自动下载</source>
        <translation>Automatic download</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Playing: </source>
        <translation>Playing: </translation>
    </message>
    <message>
        <source>Fatal error</source>
        <translation>Fatal error</translation>
    </message>
    <message>
        <source>Download-</source>
        <translation>Downloading: </translation>
    </message>
</context>
<context>
    <name>tunelix::kelvox::TUpdateFrm</name>
    <message>
        <source>Kelvox</source>
        <translation>Kelvox</translation>
    </message>
    <message>
        <source>更新已被拒绝：收到的更新清单没有通过安全检查（签名不对、版本比已安装的旧，或已过期）。可能有人冒充了更新服务器，也可能是发布出了差错。程序没有做任何改动。</source>
        <translation>The update was refused: the update list it received did not pass the security checks (a wrong signature, a version older than the one installed, or out of date). Someone may be posing as the update server, or the release went wrong. Nothing was changed.</translation>
    </message>
    <message>
        <source>更新已被拒绝：有文件与发布者签名的内容不符，这些文件没有安装，原来的文件保持不变。可能有人篡改了下载，也可能是发布出了差错。</source>
        <translation>The update was refused: some files do not match what the publisher signed. They were not installed and the files already there are unchanged. Someone may have tampered with the download, or the release went wrong.</translation>
    </message>
    <message>
        <source>另一个更新程序正在运行</source>
        <translation>Another updater is running</translation>
    </message>
    <message>
        <source>无法连接更新服务器</source>
        <translation>Cannot reach the update server</translation>
    </message>
    <message>
        <source>合并 %1/%2</source>
        <translation>Merge %1/%2</translation>
    </message>
    <message>
        <source>合并 %1</source>
        <translation>Merge %1</translation>
    </message>
</context>
<context>
    <name>tunelix::skin::TBaseFrm</name>
    <message>
        <source>No such file or directory</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
</context>
</TS>
