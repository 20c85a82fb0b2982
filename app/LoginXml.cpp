#include "app/LoginXml.h"

#include "app/Helpers.h"
#include "platform/DataProtector.h"
#include "platform/OutsideProgram.h"
#include "platform/Paths.h"
#include "platform/XmlDoc.h"

#include <limits>
#include <mutex>

namespace velmora {
namespace {

const QString kRoot = QStringLiteral("default");

std::mutex& fileLock() {
    static std::mutex m;
    return m;
}

// A value that opens is the password. One in the sealed form that does not open (its key was deleted,
// or it was sealed for another user) is forgotten rather than sent as the password; any other value was
// written in clear and is the password itself.
QString unprotectPassword(const QString& stored) {
    if (const std::optional<QString> plain = DataProtector::UnprotectText(stored))
        return *plain;
    return DataProtector::IsSealedForm(stored) ? QString() : stored;
}

// The root is "default"; a single root of another name is replaced by a fresh "default".
void selectDefaultRoot(XmlDoc& doc) {
    doc.ResetPosition();
    if (doc.FindElement(kRoot))
        return;
    doc.ResetPosition();
    if (doc.FindElement())
        doc.RemoveElement();
    doc.AddElement(kRoot);
}

} // namespace

QString LoginXml::Path() {
    return JoinPath(GetModuleDir(), QStringLiteral("xml/login.xml"));
}

std::optional<RememberedLogin> LoginXml::Read() {
    std::lock_guard lock(fileLock());
    XmlDoc doc;
    if (!doc.Load(Path()) || !doc.FindElement(kRoot))
        return std::nullopt;
    RememberedLogin login;
    login.orgId = doc.Attribute(QStringLiteral("orgid"));
    login.agentNo = doc.Attribute(QStringLiteral("username"));
    login.password = unprotectPassword(doc.Attribute(QStringLiteral("passwd")));
    login.remember = WtoiText(doc.Attribute(QStringLiteral("re_passwd")));
    login.autoLogin = WtoiText(doc.Attribute(QStringLiteral("auto")));
    return login;
}

bool LoginXml::Write(const RememberedLogin& login) {
    std::lock_guard lock(fileLock());
    const QString path = Path();
    XmlDoc doc;
    if (!doc.Load(path))
        return false;
    selectDefaultRoot(doc);
    // The password is never stored in clear: when it cannot be protected, none is remembered.
    const QString passwd =
        login.remember != 0 ? DataProtector::ProtectText(login.password).value_or(QString()) : QString();
    doc.SetAttribute(QStringLiteral("orgid"), login.orgId);
    doc.SetAttribute(QStringLiteral("username"), login.agentNo);
    doc.SetAttribute(QStringLiteral("passwd"), passwd);
    doc.SetAttribute(QStringLiteral("re_passwd"), QString::number(login.remember));
    doc.SetAttribute(QStringLiteral("auto"), QString::number(login.autoLogin));
    return doc.Save(path);
}

void LoginXml::RunEncrypt() {
    StartModuleProgram(QStringLiteral("encrypt"),
                       {QStringLiteral("xml/login.xml"), QStringLiteral("1"), QStringLiteral("xml/tmp.xml")});
}

} // namespace velmora
