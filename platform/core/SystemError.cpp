/*
 * Maps an errno value to text in the application's language. Known values select a fixed Chinese
 * key, which tr() looks up in StringTable and which is shown itself when the table has no entry;
 * values with the same meaning to a user share one. The rest put the system's own words into a
 * translated template.
 */
#include "platform/core/SystemError.h"

#include "platform/core/StringTable.h"

#include <cerrno>
#include <cstring>

namespace pemblo {

namespace {
QString tr(const char* key) { return StringTable::lookup(QString::fromUtf8(key)); }
}  // namespace

QString systemErrorText(int errnum) {
    switch (errnum) {
        case ENOSPC: return tr("磁盘已满");
        case EDQUOT: return tr("超出磁盘配额");
        case EFBIG: return tr("文件超出允许的大小");
        case EACCES:
        case EPERM: return tr("没有权限");
        case EROFS: return tr("文件系统只读");
        case ENOENT: return tr("文件夹不存在");
        case ENOTDIR: return tr("路径中有一项不是文件夹");
        case EISDIR: return tr("已有同名的文件夹");
        case EEXIST: return tr("同名文件已存在");
        case ENAMETOOLONG: return tr("文件名太长");
        case ELOOP: return tr("路径中的链接太多");
        case EIO: return tr("读写设备出错");
        case ENOMEM: return tr("内存不足");
        case EMFILE:
        case ENFILE: return tr("打开的文件太多");
        case EBUSY:
        case ETXTBSY: return tr("文件正被占用");
        case ENOTCONN:
        case ESTALE:
        case ENODEV:
        case ENXIO: return tr("存储设备不可用");
        default: break;
    }
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which need not be in the buffer.
    const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
    // The system's text goes in last, so a percent sequence inside it is not taken for a
    // placeholder.
    return tr("系统错误 %1（%2）").arg(errnum).arg(QString::fromLocal8Bit(text));
}

}  // namespace pemblo
