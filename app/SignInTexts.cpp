/*
 * Maps the connecting window's status numbers to the text it shows and to whether the status hides
 * the window.
 */
#include "app/SignInTexts.h"

#include <array>

namespace velmora {

QString ConnectStatusText(int status) {
    static const std::array<const char16_t*, 9> texts = {
        u"正在连接服务器，请耐心等候....",
        u"登录成功",
        u"机构\\工号\\密码错误，登录失败",
        u"非常抱歉，连接IMS服务器超时，登录失败",
        u"非常抱歉，连接WEB服务器超时，登录失败",
        u"取消登录，登录失败",
        u"该客服账号已经停用",
        u"很抱歉，因目前Velmora版本太低暂停使用，请升级新版本，具体可以点击详情",
        u"机构\\工号\\密码过长，登录失败",
    };
    // This check keeps the table index in 0..8. For example, -1 or 9 yields an empty string rather
    // than an out-of-range read.
    if (status < 0 || status >= static_cast<int>(texts.size()))
        return QString();
    return QString::fromUtf16(texts[static_cast<size_t>(status)]);
}

bool ConnectStatusHides(int status) {
    // Only connecting (0) and success (1) hide the window.
    return status == ConnectConnecting || status == ConnectSucceeded;
}

QString ConnectInitialText() {
    return QStringLiteral("正在连接服务器，请稍后....");
}

} // namespace velmora
