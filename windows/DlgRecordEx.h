#pragma once

#include "app/Records.h"
#include "controls/Banner.h"

#include <QWidget>
#include <map>

namespace velmora {

class CListCtrlEdit;
class CPagingDialog;
class CStoreBacklog;
class CxSkinButton;
class CZkrRichEdit;
class HaccessCtr;

// The conversation records page: every visitor of the local store with stored lines, the chosen
// visitor's conversation in pages of 15 lines, and export, delete and reload of the list.
class CDlgRecordEx : public QWidget {
    Q_OBJECT
public:
    enum ButtonId { IdExport = 1038, IdDelete = 1039, IdRefresh = 1040 };

    // `store` (required) is not owned and outlives the page. Its rows reach the page through the owner, which
    // hands them to SetListNode and OnChatRow. `backlog` (none: the store's alone), the writer of the
    // store, deletes a conversation together with its lines still owed; not owned, it outlives the page.
    explicit CDlgRecordEx(HaccessCtr* store, CStoreBacklog* backlog = nullptr, QWidget* parent = nullptr);

    // A visitor of the store: added when the page does not know it yet (true); otherwise its line
    // count, last conversation time and note are taken over (false). The list is not touched.
    bool SetListNode(const tgListCtrlNode& node);
    void RefreshList();
    void SelectFirstVisitor();
    void OnChatRow(const VisitorRecord& row);

    // A click on the list: item -1 is below the rows.
    void OnClickList(int item);
    void OnPageRequest(int page, int kind);
    void OnBtnExport();
    void OnBtnDelete();
    void OnBtnRefresh();

    QString CurrentVisitorId() const { return m_currentVid; }
    QString VisitorLabel() const { return m_visitorLabel; }
    const std::map<QString, tgListCtrlNode>& Nodes() const { return m_nodes; }
    CListCtrlEdit* List() const { return m_list; }
    CZkrRichEdit* ChatView() const { return m_chatView; }
    CPagingDialog* PagerBar() const { return m_pager; }
    CxSkinButton* Button(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowVisitorOfRow(const QString& rowText);
    void ShowChatLine(const QString& vid, const QString& text, const QString& date, const QString& time,
                      int kind);

    HaccessCtr* m_store;
    CStoreBacklog* m_backlog;
    BannerPictures m_banner;
    // Ordered by the UTF-16 code units of the visitor id.
    std::map<QString, tgListCtrlNode> m_nodes;
    QString m_currentVid;
    QString m_visitorLabel;

    CListCtrlEdit* m_list;
    CZkrRichEdit* m_chatView;
    CPagingDialog* m_pager;
    CxSkinButton* m_export;
    CxSkinButton* m_delete;
    CxSkinButton* m_refresh;
};

} // namespace velmora
