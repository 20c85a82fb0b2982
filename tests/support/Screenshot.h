#pragma once

// Screenshots of windows for the GUI tests: saved as PNG files in the program (build) folder, where a
// person can look at them after the run, and the pixel counts the tests check them with.
// Header only: the test support library links no Widgets.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace velmora::test {

// The program folder the tests run against: the build folder with the shipped pictures.
inline QString ProgramDir() {
    return qEnvironmentVariable("VELMORA_PROGRAM_DIR");
}

// Writes `shot` as <name>.png in the program folder; false when it could not be written.
inline bool SaveShot(const QImage& shot, const QString& name) {
    return shot.save(QDir(ProgramDir()).filePath(name + QStringLiteral(".png")));
}

// Grabs the widget as it is drawn now, saves it as <name>.png in the program folder and returns it.
inline QImage SaveScreenshot(QWidget* window, const QString& name) {
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(SaveShot(shot, name)) << name.toStdString();
    return shot;
}

// Shows the window, waits until it is exposed and has painted, then saves its screenshot.
inline QImage ShowAndSaveScreenshot(QWidget& window, const QString& name, int settleMs = 50) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(settleMs);
    return SaveScreenshot(&window, name);
}

// Pixels of `image` inside `area` for which `match` holds; the part of `area` outside the image counts
// nothing.
inline int CountPixels(const QImage& image, const QRect& area,
                       const std::function<bool(const QColor&)>& match) {
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++n;
    return n;
}

// Text drawn in black or a dark colour.
inline bool IsDark(const QColor& c) {
    return qGray(c.rgb()) < 110;
}

inline int DarkPixels(const QImage& image, const QRect& area) {
    return CountPixels(image, area, IsDark);
}

// The yellow of the emoticon faces.
inline bool IsFaceYellow(const QColor& c) {
    return c.red() > 220 && c.green() > 140 && c.blue() < 120;
}

} // namespace velmora::test
