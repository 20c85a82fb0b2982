/*
 * Checks FillPhraseTree, which turns a phrase XML file into a two-level tree of groups and phrases
 * with image indices and icons, and the banner helpers. BannerMiddlePositions chooses where copies
 * of the middle picture go, and PaintBanner draws the three pictures into a kBannerHeight strip.
 * The painting tests draw solid-colour pictures onto a white image and read single pixels to tell
 * which picture ended up on top.
 */
#include "controls/Banner.h"
#include "controls/PhraseTree.h"

#include "TestSupport.h"

#include <QIcon>
#include <QPainter>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(PhraseTree, FillsGroupsAndPhrasesWithTheirImagesAndExpandsEveryGroup) {
    test::ProgramFolder folder;
    test::WriteAll(folder.File("xml/message.xml"),
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                  "<MSG msgType=\"常用语\"><ITEM msgContext=\"您好\"/>"
                                  "<ITEM msgContext=\"请稍等\"/></MSG>"
                                  "<MSG msgType=\"售后\"><ITEM msgContext=\"再见\"/></MSG>")
                       .toUtf8());
    QTreeWidget tree;
    // A stale item, so the count of 2 below shows the old contents are cleared before filling.
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("stale")}));
    FillPhraseTree(&tree, CPhraseXml(folder.File("xml/message.xml")));

    ASSERT_EQ(tree.topLevelItemCount(), 2);
    const struct {
        int group;
        QString name;
        QStringList phrases;
    } expected[] = {{0, QStringLiteral("常用语"), {QStringLiteral("您好"), QStringLiteral("请稍等")}},
                    {1, QStringLiteral("售后"), {QStringLiteral("再见")}}};
    for (const auto& e : expected) {
        QTreeWidgetItem* group = tree.topLevelItem(e.group);
        EXPECT_EQ(group->text(0), e.name);
        EXPECT_EQ(group->type(), kPhraseGroupItem);
        EXPECT_TRUE(group->isExpanded());
        // Groups carry image indices 0 and 1 for normal and selected, phrases 2 and 3.
        EXPECT_EQ(group->data(0, kPhraseImageRole).toInt(), 0);
        EXPECT_EQ(group->data(0, kPhraseSelectedImageRole).toInt(), 1);
        EXPECT_FALSE(group->icon(0).isNull());
        ASSERT_EQ(group->childCount(), e.phrases.size());
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* phrase = group->child(i);
            EXPECT_EQ(phrase->text(0), e.phrases[i]);
            EXPECT_EQ(phrase->type(), kPhraseItem);
            EXPECT_EQ(phrase->data(0, kPhraseImageRole).toInt(), 2);
            EXPECT_EQ(phrase->data(0, kPhraseSelectedImageRole).toInt(), 3);
        }
    }
    // The group's selected picture differs from its normal one (bitmaps 158 and 159).
    const QIcon icon = tree.topLevelItem(0)->icon(0);
    EXPECT_NE(icon.pixmap(17, 17, QIcon::Normal).toImage(), icon.pixmap(17, 17, QIcon::Selected).toImage());

    // A missing file leaves the tree empty.
    FillPhraseTree(&tree, CPhraseXml(folder.File("xml/none.xml")));
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST(Banner, MiddleCopiesRunFrom278WhileBelowWidthLess380) {
    // Copies go every middle width from 278 while below width - 380: for 1000 and 30 that bound is
    // 620, so 608 is the last copy and 638 is not drawn.
    EXPECT_EQ(BannerMiddlePositions(1000, 30),
              (QList<int>{278, 308, 338, 368, 398, 428, 458, 488, 518, 548, 578, 608}));
    // A 200-wide middle gives 278 and 478; 678 is past 620.
    EXPECT_EQ(BannerMiddlePositions(1000, 200), (QList<int>{278, 478}));
    // 658 - 380 = 278, and the first position must be below it, so none is drawn.
    EXPECT_TRUE(BannerMiddlePositions(658, 30).isEmpty());
    // A zero-width middle yields no positions at all.
    EXPECT_TRUE(BannerMiddlePositions(1000, 0).isEmpty());
}

QImage Paint(int width, const BannerPictures& pictures) {
    // Filled white so any pixel no picture covers reads white.
    QImage image(width, kBannerHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintBanner(painter, width, pictures);
    return image;
}

QImage Solid(int w, QColor c) {
    QImage image(w, kBannerHeight, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

TEST(Banner, DrawsLeftRightThenMiddleOverTheRightPicture) {
    BannerPictures pictures{Solid(10, Qt::red), Solid(10, Qt::green), Solid(30, Qt::blue)};
    // The middle copies are drawn after the right picture, so the copy at 608 spans 608 to 637
    // over it, and from 638 to 999 the right picture shows.
    const QImage image = Paint(1000, pictures);
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(278, 10), QColor(Qt::blue));  // middle covers the left picture's end
    EXPECT_EQ(image.pixelColor(637, 10), QColor(Qt::blue));  // last copy at 608 covers the right one
    EXPECT_EQ(image.pixelColor(638, 10), QColor(Qt::green)); // then the right picture shows
    EXPECT_EQ(image.pixelColor(999, 10), QColor(Qt::green));
}

TEST(Banner, MissingPicturesAreSkippedAndAZeroWidthMiddleEndsAtOnce) {
    // Null right and middle pictures are skipped: only the left one is drawn and the rest of the
    // strip stays white.
    BannerPictures pictures{Solid(10, Qt::red), QImage(), QImage()};
    const QImage image = Paint(1000, pictures);
    EXPECT_EQ(image.pixelColor(100, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(500, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(900, 10), QColor(Qt::white));

    // Loads the shipped pictures from the source folder; all three must be found.
    const BannerPictures shipped = BannerPictures::Load(qEnvironmentVariable("VELMORA_SOURCE_DIR"));
    EXPECT_FALSE(shipped.left.isNull());
    EXPECT_FALSE(shipped.right.isNull());
    EXPECT_FALSE(shipped.middle.isNull());
}

} // namespace
