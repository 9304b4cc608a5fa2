#include "DownloadManager.h"

#include "common/GbkCodec.h"

namespace {

const std::string kMenuExt = gbk::fromUtf8("\\Software\\Microsoft\\Internet Explorer\\MenuExt\\");

}  // namespace

const DownloadManager& DownloadManager::NetTransport() {
    static const DownloadManager manager{
        {kMenuExt + gbk::fromUtf8("使用网络传送带下载"),
         kMenuExt + gbk::fromUtf8("使用影音传送带下载")},
        "NetTransport.exe",
        {QStringLiteral("影音传送带"), QStringLiteral("网络传送带")},
        false,
        DesktopWindows::Key::Insert,
        false,
        QStringLiteral("未在注册表中找到影音传送带安装信息！可能未安装！"),
        kMenuExt + gbk::fromUtf8("使用影音传送带下载"),
        {kMenuExt + gbk::fromUtf8("使用网络传送带下载"),
         kMenuExt + gbk::fromUtf8("使用影音传送带下载")},
    };
    return manager;
}

const DownloadManager& DownloadManager::FlashGet() {
    static const DownloadManager manager{
        {kMenuExt + gbk::fromUtf8("使用网际快车下载"),
         kMenuExt + gbk::fromUtf8("&使用快车(FlashGet)下载")},
        "flashget.exe",
        {QStringLiteral("FlashGet")},
        true,
        DesktopWindows::Key::F4,
        true,
        QStringLiteral("未在注册表中找到Flashget安装信息！可能未安装！"),
        kMenuExt + gbk::fromUtf8("使用网际快车下载"),
        {kMenuExt + gbk::fromUtf8("使用网际快车下载")},
    };
    return manager;
}

std::string folderPart(const std::string& value) {
    const size_t separator = gbk::findLastOf(value, "\\/");
    return separator == std::string::npos ? std::string() : value.substr(0, separator);
}

std::string programIn(const std::string& folder, const std::string& executable) {
    const char separator = gbk::findLastOf(folder, "\\") != std::string::npos ? '\\' : '/';
    return folder + separator + executable;
}
