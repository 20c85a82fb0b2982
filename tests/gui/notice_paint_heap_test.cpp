// Repainting the notice popup holds no memory beyond its first paint, however often it is repainted:
// a popup that stays up through a busy day is repainted many thousands of times.
#include "windows/DlgMsgTip.h"

#include "HeapPeak.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(NoticePaintHeap, RepaintsHoldNoMoreMemory) {
    if (!HeapPeakAvailable())
        GTEST_SKIP() << "the address sanitizer keeps its own heap";
    CDlgMsgTip tip(nullptr);
    tip.ShowNotice(QStringLiteral("1371234567890"), QStringLiteral("王先生"), QStringLiteral("你好"));
    QApplication::processEvents();
    for (int i = 0; i < 20; ++i)
        tip.repaint();
    const long long before = g_heapInUse.load();
    for (int i = 0; i < 2000; ++i)
        tip.repaint();
    QApplication::processEvents();
    EXPECT_LT(g_heapInUse.load() - before, 64 * 1024) << "bytes held after 2,000 repaints";
}
