#pragma once

#include "controls/SkinButton.h"

#include <QComboBox>
#include <QWidget>
#include <cstdint>

namespace velmora {

class PageListModel;

// The pager bar, 165 by 24 pixels: first, previous, next and last page buttons around a list of the
// pages ("3/7"). It mirrors the page that its owner shows and posts PageRequest for what the user
// asked; the owner loads the page and tells the bar the page count.
//
// Usage: auto* bar = new CPagingDialog(page); bar->move(...); connect PageRequest;
// SetPageCount(n), and OnBtnLast() to show the newest page.
class CPagingDialog : public QWidget {
    Q_OBJECT
public:
    // The kinds of PageRequest (its second value).
    enum RequestKind { GoToPage = 0, FirstPage = 1, PreviousPage = 2, NextPage = 3, LastPage = 4 };
    // Button identifiers.
    enum ButtonId { IdFirst = 1105, IdPrevious = 1106, IdNext = 1074, IdLast = 1073 };

    explicit CPagingDialog(QWidget* parent = nullptr);

    // Fills the list with "1/n" ... "n/n", shows the first item and makes page 1 current. The items
    // are made as they are shown, so a history of a million lines costs no more than one of ten.
    void SetPageCount(int count);

    void OnBtnFirst();
    void OnBtnPrev();
    void OnBtnNext();
    void OnBtnLast();

    int CurrentPage() const { return m_currentPage; }
    int PageCount() const { return m_pageCount; }
    CxSkinButton* Button(int id) const;
    QComboBox* PageList() const { return m_list; }

    uint32_t m_crBackground = 0x00FFFFFF;

signals:
    // Posted: (page, GoToPage) for a page chosen in the list; (0, kind) for the buttons.
    void PageRequest(int page, int kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void Post(int page, int kind);
    void OnListActivated(int index);

    CxSkinButton* m_first;
    CxSkinButton* m_previous;
    CxSkinButton* m_next;
    CxSkinButton* m_last;
    QComboBox* m_list;
    PageListModel* m_pages;
    int m_currentPage = 1;
    int m_pageCount = 0;
};

} // namespace velmora
