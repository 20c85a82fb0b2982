#pragma once

#include "src/HList.h"

#include <QImage>
#include <QString>

class QPainter;
class QRect;

namespace velmora {

// One entry of an icon list: a 16x16 icon, or nothing when it could not be loaded.
class CHImage {
public:
    static constexpr int kIconKind = 0;
    static constexpr int kIconSize = 16;

    virtual ~CHImage() = default;

    // Loads the picture at `path` as a 16x16 icon, dropping the one held so far. 0 when the file is
    // missing or no picture; the entry is then empty.
    int LoadIcon(const QString& path);

    bool IsEmpty() const { return m_handle.isNull(); }

    int m_kind = kIconKind;
    QImage m_handle;
    int m_width = 0;
    int m_height = 0;
};

// The owner's icons, indexed from 0 in the order added.
class CHImageList : public CHList<CHImage> {
public:
    // Appends an entry and loads the icon into it; an icon that cannot be loaded leaves an empty
    // entry at its index, so the indices of the later icons stay as the owner counts them.
    int AddIcon(const QString& path);

    // Draws icon `index` stretched to `rect`. 0 without a painter, for an index outside the list or
    // an empty entry.
    int Draw(QPainter* dc, int index, const QRect& rect) const;
};

} // namespace velmora
