/*
 * Checks web addresses, then hands each accepted one to the desktop's browser, or, while a
 * UrlOpenRecorder exists, appends it to that recorder's list; the constructor registers the
 * recorder in one global pointer.
 */
#include "controls/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace velmora {

namespace {
UrlOpenRecorder* g_recorder = nullptr;
} // namespace

UrlOpenRecorder::UrlOpenRecorder() {
    g_recorder = this;
}

UrlOpenRecorder::~UrlOpenRecorder() {
    // Only the recorder currently registered clears the pointer, so destroying an older one leaves
    // a newer one in place.
    if (g_recorder == this)
        g_recorder = nullptr;
}

bool OpenUrl(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url = QUrl::fromUserInput(trimmed);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    if (g_recorder != nullptr) {
        g_recorder->m_opened.push_back(url.toString());
        return true;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace velmora
