#include "controls/Fonts.h"
#include "controls/ZkrRichEdit.h"
#include "platform/Paths.h"

#include "Screenshot.h"
#include "TestSupport.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

QImage Glyph(const QFont& font, QChar c) {
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, QString(c));
    return img;
}

} // namespace

// Renders a conversation line with Chinese text and two emoticons to conversation_view.png in the
// program folder: a missing CJK font (boxes) or a broken picture fails it.
TEST(Screenshot, ConversationViewShowsChineseTextAndEmoticons) {
    const QString programDir = test::ProgramDir();
    ASSERT_FALSE(programDir.isEmpty());
    SetCurrentDirOverride(programDir);

    CZkrRichEdit view;
    view.Create(QRect(0, 0, 380, 110), nullptr);
    view.SetBackgroundColor(0x00FDFAF2);
    view.m_bReadOnly = true;
    view.AppendText(QStringLiteral(" 客服小王 10:30:00"), 0x004A860A);
    view.AppendText(QStringLiteral("\r  "), 0x000085F9);
    view.AppendText(QStringLiteral("您好/wx欢迎光临本店/cy有什么可以帮您？"), 0x00000000);
    view.AppendText(QStringLiteral("\r"), 0x000085F9);
    SetCurrentDirOverride(QString());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(50);

    // The font that "宋体" resolves to has Chinese glyphs, and they are distinct shapes, not boxes.
    const QFont font = view.document()->defaultFont();
    const QString family = ResolvedFamily(font);
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << family.toStdString();
    const QString chars = QStringLiteral("您好欢迎");
    for (int i = 0; i < chars.size(); ++i) {
        const QImage a = Glyph(font, chars[i]);
        EXPECT_GT(test::DarkPixels(a, a.rect()), 10) << i;
        for (int j = i + 1; j < chars.size(); ++j)
            EXPECT_NE(a, Glyph(font, chars[j])) << i << " " << j;
    }

    const QImage shot = view.viewport()->grab().toImage();
    ASSERT_TRUE(test::SaveShot(shot, QStringLiteral("conversation_view")));

    // Both codes became pictures; each shows the yellow face in the rendered view.
    std::vector<int> positions;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                positions.push_back(it.fragment().position());
    ASSERT_EQ(positions.size(), 2u);
    for (int position : positions) {
        QTextCursor c(view.document());
        c.setPosition(position);
        const QRect before = view.cursorRect(c);
        c.setPosition(position + 1);
        const QRect after = view.cursorRect(c);
        const QRect picture(before.x(), after.bottom() - 24, after.x() - before.x(), 26);
        EXPECT_GE(picture.width(), 20);
        EXPECT_GT(test::CountPixels(shot, picture, test::IsFaceYellow), 150) << position;
    }

    // The text of the second line was drawn: dark pixels left of the first picture.
    QTextCursor line(view.document());
    line.setPosition(positions[0]);
    const QRect first = view.cursorRect(line);
    EXPECT_GT(test::DarkPixels(shot, QRect(0, first.top(), first.x(), first.height())), 40);
}
