#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

namespace velmora {

// Window base of the group-list toolkit. Creation is two-step as the owners expect: construct the
// object, then Create() it as a child of its owner, which runs OnCreate() before the window shows.
class CHWnd : public QWidget {
    Q_OBJECT

public:
    // Style bits the owners pass; only "visible" changes anything here (a child always has a parent,
    // and Qt clips children anyway).
    static constexpr uint32_t kStyleChild = 0x40000000;
    static constexpr uint32_t kStyleVisible = 0x10000000;
    static constexpr uint32_t kStyleClipChildren = 0x02000000;

    CHWnd();

    // Makes the window: a child of `parent` over `rect` (parent coordinates) with the arrow cursor.
    // False when the window exists already or OnCreate() refuses; then no window exists.
    virtual bool Create(QWidget* parent, const QRect& rect, uint32_t style, const QString& windowName,
                        int controlId);

    bool IsCreated() const { return m_created; }
    int ControlId() const { return m_controlId; }

protected:
    // Called by Create() once the window has its parent and place; -1 ends the creation.
    virtual int OnCreate() { return 0; }

private:
    bool m_created = false;
    int m_controlId = 0;
};

} // namespace velmora
