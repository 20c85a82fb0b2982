/*
 * Loads picture files into 16x16 premultiplied icons held by CHImage entries, and draws them by
 * list index. An entry whose file could not be loaded stays in the list empty, and Draw returns 0
 * for it instead of drawing.
 */
#include "src/HImageList.h"

#include <QImageReader>
#include <QPainter>

namespace velmora {

int CHImage::LoadIcon(const QString& path) {
    // The held picture and size are cleared first, so a failed load leaves the entry empty rather
    // than keeping the previous icon.
    m_handle = QImage();
    m_width = 0;
    m_height = 0;
    QImageReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull())
        return 0;
    if (picture.size() != QSize(kIconSize, kIconSize))
        picture = picture.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_handle = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_kind = kIconKind;
    m_width = kIconSize;
    m_height = kIconSize;
    return 1;
}

int CHImageList::AddIcon(const QString& path) {
    CHImage* entry = New();
    if (!entry)
        return 0;
    return entry->LoadIcon(path);
}

int CHImageList::Draw(QPainter* dc, int index, const QRect& rect) const {
    const CHImage* entry = GetAt(index);
    if (!dc || !entry || entry->IsEmpty() || entry->m_kind != CHImage::kIconKind)
        return 0;
    dc->drawImage(rect, entry->m_handle);
    return 1;
}

} // namespace velmora
