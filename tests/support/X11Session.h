#pragma once

// Header only: the core tests share the support library, which links no QtGui.

#include "Screenshot.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtEndian>
#include <chrono>
#include <vector>

namespace velmora::test {

// A virtual X display (Xvfb) of its own for an end-to-end test, with the X tools the tests drive
// and observe the real program with: xdotool (keys, mouse, window look-up) and xwd (screenshots).
class VirtualDisplay {
public:
    // Whether Xvfb, xdotool and xwd are installed.
    static bool ToolsAvailable();

    // Starts Xvfb on a free display number with one screen of `size` at 24 bits.
    explicit VirtualDisplay(QSize size = QSize(1280, 1024));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Started() const { return m_number >= 0; }
    QString Name() const { return QStringLiteral(":%1").arg(m_number); }

    // Runs an X tool on this display and returns its standard output ("" on failure or timeout).
    QString Run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;

    struct Window {
        QString id;
        QString name;
        QRect geometry;
    };
    // The mapped windows whose name matches the regular expression, newest last.
    std::vector<Window> Windows(const QString& namePattern) const;
    // The whole screen, or one window (popup menus show only this way: on the root they read black).
    QImage Screenshot(const QString& windowId = QString()) const;

    // xdotool helpers.
    void Focus(const QString& windowId) const;
    void Key(const QString& keys) const;
    void Type(const QString& text) const;
    // Clicks `button` (1 left, 3 right) at the point.
    void Click(const QPoint& screenPoint, int button = 1) const;

private:
    QProcess m_server;
    int m_number = -1;
};

// A screenshot of xwd's ZPixmap format (24 or 32 bits a pixel, either byte order) as an image.
QImage ImageFromXwd(const QByteArray& xwd);

// Distinct colours in `area` (a blank area has one).
int DistinctColours(const QImage& image, const QRect& area);

// ---------------------------------------------------------------------------------------------------

namespace x11detail {

bool Installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

bool DisplayInUse(int number) {
    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number));
}

// The process id in the display's lock file: the server that owns the display (0 when none).
inline qint64 DisplayOwner(int number) {
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

} // namespace x11detail

inline bool VirtualDisplay::ToolsAvailable() {
    return x11detail::Installed("Xvfb") && x11detail::Installed("xdotool") && x11detail::Installed("xwd");
}

inline VirtualDisplay::VirtualDisplay(QSize size) {
    // A display number from the process id, so parallel tests do not pick the same one.
    const int first = 200 + static_cast<int>(QCoreApplication::applicationPid() % 400);
    for (int number = first; number < first + 50; ++number) {
        if (x11detail::DisplayInUse(number))
            continue;
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        // No reset when the last client goes: a program started right after another
                        // one ended would find the server resetting and fail to connect.
                        QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(5000))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && m_server.state() == QProcess::Running) {
            // Ours only when our server owns it: a test started at the same time may have taken the
            // number between the look and the start, and its server goes away with that test.
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
                x11detail::DisplayOwner(number) == m_server.processId()) {
                m_number = number;
                return;
            }
            m_server.waitForFinished(20); // a server that lost the number ends at once
        }
        m_server.kill();
        m_server.waitForFinished(2000);
    }
}

inline VirtualDisplay::~VirtualDisplay() {
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
}

inline QString VirtualDisplay::Run(const QString& program, const QStringList& arguments,
                                   int timeoutMs) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), Name());
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

inline std::vector<VirtualDisplay::Window> VirtualDisplay::Windows(const QString& namePattern) const {
    std::vector<Window> windows;
    const QStringList ids =
        Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), namePattern})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression position(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
    static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    for (const QString& id : ids) {
        Window w;
        w.id = id.trimmed();
        w.name = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), w.id}).trimmed();
        const QString info = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), w.id});
        const auto p = position.match(info);
        const auto g = geometry.match(info);
        if (p.hasMatch() && g.hasMatch())
            w.geometry = QRect(p.captured(1).toInt(), p.captured(2).toInt(), g.captured(1).toInt(),
                               g.captured(2).toInt());
        windows.push_back(w);
    }
    return windows;
}

inline QImage VirtualDisplay::Screenshot(const QString& windowId) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), Name());
    tool.setProcessEnvironment(env);
    const QStringList source = windowId.isEmpty() ? QStringList{QStringLiteral("-root")}
                                                  : QStringList{QStringLiteral("-id"), windowId};
    tool.start(QStringLiteral("xwd"), source + QStringList{QStringLiteral("-silent")});
    if (!tool.waitForFinished(10000))
        return QImage();
    return ImageFromXwd(tool.readAllStandardOutput());
}

// Neither waits with xdotool's --sync: a window that has the focus already, or a pointer that is at
// the point already, sends no event to wait for, and the tool would sit out its whole timeout.
inline void VirtualDisplay::Focus(const QString& windowId) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), windowId});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() != windowId &&
           std::chrono::steady_clock::now() < deadline)
        QThread::msleep(10);
}

inline void VirtualDisplay::Key(const QString& keys) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

inline void VirtualDisplay::Type(const QString& text) const {
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

inline void VirtualDisplay::Click(const QPoint& p, int button) const {
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
         QString::number(button)});
}

inline QImage ImageFromXwd(const QByteArray& xwd) {
    constexpr int kHeaderWords = 25;
    if (xwd.size() < kHeaderWords * 4)
        return QImage();
    quint32 h[kHeaderWords];
    for (int i = 0; i < kHeaderWords; ++i)
        h[i] = qFromBigEndian<quint32>(xwd.constData() + 4 * i);
    const quint32 headerSize = h[0], format = h[2], width = h[4], height = h[5], byteOrder = h[7],
                  bitsPerPixel = h[11], bytesPerLine = h[12], colours = h[19];
    const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
    const int bytes = static_cast<int>(bitsPerPixel / 8);
    if (format != 2 || (bytes != 3 && bytes != 4) || width == 0 || width > 10000 || height > 10000 ||
        offset + qint64(bytesPerLine) * height > xwd.size() || bytesPerLine < width * quint32(bytes))
        return QImage();
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    const auto* data = reinterpret_cast<const uchar*>(xwd.constData() + offset);
    for (quint32 y = 0; y < height; ++y) {
        const uchar* row = data + qint64(y) * bytesPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar* px = row + x * quint32(bytes);
            // Least significant byte first: blue, green, red.
            out[x] = byteOrder == 0 ? qRgb(px[2], px[1], px[0])
                                    : qRgb(px[bytes - 3], px[bytes - 2], px[bytes - 1]);
        }
    }
    return image;
}

inline int DistinctColours(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace velmora::test
