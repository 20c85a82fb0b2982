#pragma once

#include "data/PhraseFile.h"

#include <QList>
#include <QPixmap>

class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

// Fills a Qt tree from the phrase file: one top-level item per group (image 0, selected image 1), its
// phrases below it (images 2 and 3), every group expanded once its phrases are in. The images are the
// caller's, as the image list of a tree control is; an index outside the list gives no picture.
class PhraseTreeAdapter : public PhraseTreeSink {
public:
    PhraseTreeAdapter(QTreeWidget* tree, QList<QPixmap> images);

    void Clear() override;
    void AddGroup(const QString& name) override;
    void AddPhrase(const QString& phrase) override;
    void EndGroup() override;

    // The image list of the phrase windows: bitmaps 158, 159, 160 and 160 again (group, selected group,
    // phrase, selected phrase), 17 by 17 pixels.
    static QList<QPixmap> StandardImages();

private:
    void SetImages(QTreeWidgetItem* item, int image, int selectedImage) const;

    QTreeWidget* m_tree;
    QList<QPixmap> m_images;
    QTreeWidgetItem* m_group = nullptr;
};

// Item kinds (QTreeWidgetItem::type()) and the data roles that keep an item's image indexes.
constexpr int kPhraseGroupItem = 1001;
constexpr int kPhraseItem = 1002;
constexpr int kPhraseImageRole = 0x0100 + 1;         // Qt::UserRole + 1
constexpr int kPhraseSelectedImageRole = 0x0100 + 2; // Qt::UserRole + 2

// Refills `tree` from the phrase file with the standard images.
void FillPhraseTree(QTreeWidget* tree, const CPhraseXml& phrases);

} // namespace velmora
