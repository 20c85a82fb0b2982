/*
 * Builds a Qt tree from the phrase file's calls on the sink: Clear, then AddGroup, AddPhrase for
 * each of that group's phrases, and EndGroup. m_group holds the group being filled, so phrases go
 * under it. A phrase that arrives before any group is dropped. Each item keeps its image indexes
 * in two data roles beside its icon.
 */
#include "controls/PhraseTree.h"

#include "controls/Resources.h"

#include <QIcon>
#include <QTreeWidget>

namespace velmora {

PhraseTreeAdapter::PhraseTreeAdapter(QTreeWidget* tree, QList<QPixmap> images)
    : m_tree(tree), m_images(std::move(images)) {}

void PhraseTreeAdapter::Clear() {
    // Reset before clear() deletes the items, so a later AddPhrase with no AddGroup is ignored.
    m_group = nullptr;
    // With updates off, clear() paints nothing, and the explicit update repaints the view once.
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    m_tree->setUpdatesEnabled(true);
    m_tree->viewport()->update();
}

void PhraseTreeAdapter::AddGroup(const QString& name) {
    m_group = new QTreeWidgetItem(m_tree, QStringList{name}, kPhraseGroupItem);
    SetImages(m_group, 0, 1);
}

void PhraseTreeAdapter::AddPhrase(const QString& phrase) {
    if (!m_group)
        return;
    auto* item = new QTreeWidgetItem(m_group, QStringList{phrase}, kPhraseItem);
    SetImages(item, 2, 3);
}

void PhraseTreeAdapter::EndGroup() {
    if (m_group)
        m_group->setExpanded(true);
}

void PhraseTreeAdapter::SetImages(QTreeWidgetItem* item, int image, int selectedImage) const {
    item->setData(0, kPhraseImageRole, image);
    item->setData(0, kPhraseSelectedImageRole, selectedImage);
    QIcon icon;
    // An index past the list leaves that state without a pixmap; with the standard four images,
    // indexes 0 to 3 all have one.
    if (image < m_images.size())
        icon.addPixmap(m_images[image], QIcon::Normal);
    if (selectedImage < m_images.size())
        icon.addPixmap(m_images[selectedImage], QIcon::Selected);
    item->setIcon(0, icon);
}

QList<QPixmap> PhraseTreeAdapter::StandardImages() {
    QList<QPixmap> images;
    // 160 appears twice because a phrase looks the same whether or not it is selected.
    for (int id : {158, 159, 160, 160})
        images.append(LoadBitmapResource(id));
    return images;
}

void FillPhraseTree(QTreeWidget* tree, const CPhraseXml& phrases) {
    tree->setIconSize(QSize(17, 17));
    // The adapter lives only for the fill; the tree owns the items it makes.
    PhraseTreeAdapter adapter(tree, PhraseTreeAdapter::StandardImages());
    phrases.FillTree(adapter);
}

} // namespace velmora
