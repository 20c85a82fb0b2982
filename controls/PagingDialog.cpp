#include "controls/PagingDialog.h"

#include "controls/Fonts.h"
#include "controls/WinColor.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionComboBox>

namespace velmora {
namespace {

// The page list is 66 pixels wide: with the platform style's drop-down button the text "120/120"
// would be cut. A narrow button and the template's 8-point size leave room for "9999/9999".
class PageListStyle : public QProxyStyle {
public:
    static constexpr int kArrowWidth = 8;
    static constexpr int kFrame = 1;
    static constexpr int kTextIndent = 1;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control == CC_ComboBox) {
            const QRect r = option->rect.adjusted(kFrame, kFrame, -kFrame, -kFrame);
            if (sub == SC_ComboBoxArrow)
                return QRect(r.right() - kArrowWidth + 1, r.top(), kArrowWidth, r.height());
            if (sub == SC_ComboBoxEditField)
                return QRect(r.left() + kTextIndent, r.top(), r.width() - kArrowWidth - kTextIndent,
                             r.height());
        }
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    // The list drops down below the field, as a drop-down list does, instead of opening as a popup
    // over it: a popup measures every page's text first, which grows with the pages.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The pages "1/n" ... "n/n", each text made when the list shows it.
class PageListModel : public QAbstractListModel {
public:
    explicit PageListModel(QObject* parent) : QAbstractListModel(parent) {}

    void SetCount(int count) {
        beginResetModel();
        m_count = std::max(count, 0);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_count;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_count || (role != Qt::DisplayRole && role != Qt::EditRole))
            return QVariant();
        return QStringLiteral("%1/%2").arg(index.row() + 1).arg(m_count);
    }

private:
    int m_count = 0;
};

CPagingDialog::CPagingDialog(QWidget* parent)
    : QWidget(parent), m_first(new CxSkinButton(this)), m_previous(new CxSkinButton(this)),
      m_next(new CxSkinButton(this)), m_last(new CxSkinButton(this)), m_list(new QComboBox(this)),
      m_pages(new PageListModel(m_list)) {
    m_list->setModel(m_pages);
    if (auto* view = qobject_cast<QListView*>(m_list->view()))
        view->setUniformItemSizes(true); // the drop-down list then lays out only what it shows
    m_first->LoadSkinBitmaps(231, 231, 231, 0, 234);
    m_previous->LoadSkinBitmaps(230, 230, 230, 0, 234);
    m_next->LoadSkinBitmaps(233, 233, 233, 0, 234);
    m_last->LoadSkinBitmaps(232, 232, 232, 0, 234);
    m_first->setToolTip(QStringLiteral("第一页"));
    m_previous->setToolTip(QStringLiteral("上一页"));
    m_next->setToolTip(QStringLiteral("下一页"));
    m_last->setToolTip(QStringLiteral("最后一页"));
    for (CxSkinButton* b : {m_first, m_previous, m_next, m_last}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_first, &QPushButton::clicked, this, &CPagingDialog::OnBtnFirst);
    connect(m_previous, &QPushButton::clicked, this, &CPagingDialog::OnBtnPrev);
    connect(m_next, &QPushButton::clicked, this, &CPagingDialog::OnBtnNext);
    connect(m_last, &QPushButton::clicked, this, &CPagingDialog::OnBtnLast);
    // Only the user's choice counts; the list keeps the order in which the pages were added.
    connect(m_list, &QComboBox::activated, this, &CPagingDialog::OnListActivated);
    // Made after the list, so it is deleted after it.
    auto* listStyle = new PageListStyle;
    listStyle->setParent(this);
    m_list->setStyle(listStyle);
    m_list->setFont(MakePointFont(QStringLiteral("宋体"), 80));
    setGeometry(0, 0, 165, 24);
    Layout();
}

CxSkinButton* CPagingDialog::Button(int id) const {
    switch (id) {
    case IdFirst:
        return m_first;
    case IdPrevious:
        return m_previous;
    case IdNext:
        return m_next;
    case IdLast:
        return m_last;
    default:
        return nullptr;
    }
}

void CPagingDialog::resizeEvent(QResizeEvent* event) {
    Layout();
    QWidget::resizeEvent(event);
}

void CPagingDialog::Layout() {
    m_first->setGeometry(0, 0, 24, 24);
    m_previous->setGeometry(24, 0, 24, 24);
    m_list->setGeometry(50, 0, 66, 20);
    m_next->setGeometry(116, 0, 24, 24);
    m_last->setGeometry(140, 0, 24, 24);
}

void CPagingDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ColorFromColorRef(m_crBackground));
}

void CPagingDialog::SetPageCount(int count) {
    m_pages->SetCount(count);
    // The dropped list is as wide as its longest text ("n/n") beside its scroll bar.
    const QString longest = QStringLiteral("%1/%1").arg(count);
    m_list->view()->setMinimumWidth(m_list->fontMetrics().horizontalAdvance(longest) +
                                    m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
    m_list->setCurrentIndex(count > 0 ? 0 : -1);
    m_currentPage = 1;
    m_pageCount = count;
}

void CPagingDialog::Post(int page, int kind) {
    QMetaObject::invokeMethod(
        this, [this, page, kind] { emit PageRequest(page, kind); }, Qt::QueuedConnection);
}

void CPagingDialog::OnBtnFirst() {
    m_currentPage = 1;
    m_list->setCurrentIndex(m_list->count() > 0 ? 0 : -1);
    Post(0, FirstPage);
}

void CPagingDialog::OnBtnPrev() {
    if (m_currentPage > 1)
        --m_currentPage;
    m_list->setCurrentIndex(m_currentPage - 1 < m_list->count() ? m_currentPage - 1 : -1);
    Post(0, PreviousPage);
}

void CPagingDialog::OnBtnNext() {
    if (m_currentPage < m_pageCount)
        ++m_currentPage;
    m_list->setCurrentIndex(m_currentPage - 1 < m_list->count() ? m_currentPage - 1 : -1);
    Post(0, NextPage);
}

void CPagingDialog::OnBtnLast() {
    m_currentPage = m_pageCount;
    m_list->setCurrentIndex(m_pageCount - 1);
    Post(0, LastPage);
}

void CPagingDialog::OnListActivated(int index) {
    if (index < 0)
        return;
    m_currentPage = index + 1;
    Post(index + 1, GoToPage);
}

} // namespace velmora
